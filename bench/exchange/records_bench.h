// velkbench, records over TCP: fetching 10,000 stored records from the
// terminal simulator 20 at a time with RecvRecord and DeleteRecord, as the
// library alone and with each batch appended and synced to a file before its
// delete (what velk records fetch does).
#pragma once

// Runs on its own network session and simulator (no session may be open).
// Returns the number of commands that failed.
int RecordsFetchBench();
