#!/usr/bin/env python3
"""fleet_records.py: fetches every stored record of a fleet of terminals over
TCP with the velk100 package, one session and one thread per terminal, each
batch deleted from the terminal once written to the output file.

    usage: fleet_records.py OUTPUT ADDRESS@HOST:PORT...
    e.g.   fleet_records.py records.csv 1@192.168.1.20:5000 2@192.168.1.21:5000

OUTPUT gets one line per record: the terminal's address and the 28 record bytes
in hex. Standard output gets one line per terminal: its record count, or why it
could not be reached. Exit status: 0 when every terminal was read, 1 otherwise.
"""
import sys
import threading

import velk100


def fetch(address, host, port, out, lock, results):
    """One terminal: its own session, on this thread."""
    try:
        with velk100.Session.tcp(host, port, wait_ms=2000) as session:
            count = 0
            while True:
                batch = session.recv_record(address)
                if not batch:
                    break
                # Stored before they are deleted: a failure in between fetches them again.
                with lock:
                    for record in batch:
                        out.write("%d,%s\n" % (address, record.hex().upper()))
                    out.flush()
                session.delete_record(address, len(batch))
                count += len(batch)
            results[address] = "%d records" % count
    except velk100.VelkError as error:
        results[address] = "failed: %s" % error


def main():
    if len(sys.argv) < 3:
        print("usage: fleet_records.py OUTPUT ADDRESS@HOST:PORT...", file=sys.stderr)
        return 2
    terminals = []
    for arg in sys.argv[2:]:
        try:
            address, endpoint = arg.split("@", 1)
            host, port = endpoint.rsplit(":", 1)
            terminals.append((int(address), host, int(port)))
        except ValueError:
            print("fleet_records.py: %r is not ADDRESS@HOST:PORT" % arg, file=sys.stderr)
            return 2
    results, lock = {}, threading.Lock()
    with open(sys.argv[1], "w") as out:
        threads = [threading.Thread(target=fetch, args=(a, h, p, out, lock, results)) for a, h, p in terminals]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    for address, host, port in terminals:
        print("terminal %d at %s:%d: %s" % (address, host, port, results[address]))
    return 0 if all(not r.startswith("failed") for r in results.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
