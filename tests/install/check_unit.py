#!/usr/bin/env python3
"""Checks what makes velkd a system service (cmake/debian/daemon/) with systemd's
own tools, each where it is installed:
  - systemd-analyze verify accepts the unit velkd.service without a word (its ExecStart program
    pointed at the built velkd, or at a stand-in before there is one; its
    Documentation page looked up among the built pages when given);
  - systemd-analyze security rates the unit's exposure at most 2.5 (OK);
  - systemd-sysusers and systemd-tmpfiles, in a scratch root, make the system
    user velk100 (no login, home /var/lib/velk100) and its state folder 0750.

usage: check_unit.py DAEMON_DIR [--velkd PROGRAM] [--man MAN_DIR]
Exit status 77 (skipped) when systemd-analyze is not installed.
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile

HANG_GUARD = 120  # seconds; never reached by a sound run
PROGRAM = "/usr/sbin/velkd"
MAX_EXPOSURE = 25  # systemd-analyze's threshold: tenths of the exposure level


def fail(message):
    sys.exit("FAILED: " + message)


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=HANG_GUARD, **kw)


def verify_unit(unit, program, man_dir, work):
    """systemd-analyze verify on a copy of unit whose ExecStart runs program;
    the Documentation page is looked up in man_dir (None: not looked up)."""
    text = open(unit).read()
    if PROGRAM not in text:
        fail("%s does not run %s" % (unit, PROGRAM))
    copy = os.path.join(work, "velkd.service")
    with open(copy, "w") as f:
        f.write(text.replace(PROGRAM, program))
    env = dict(os.environ)
    cmd = ["systemd-analyze", "verify"]
    if man_dir:
        env["MANPATH"] = man_dir
    else:
        cmd.append("--man=no")
    r = run(cmd + [copy], env=env)
    # A sound unit gets no word: an unknown key or a bad value is only a warning.
    if r.returncode != 0 or (r.stdout + r.stderr).strip():
        fail("systemd-analyze verify:\n%s%s" % (r.stdout, r.stderr))
    r = run(["systemd-analyze", "security", "--offline=yes", "--threshold=%d" % MAX_EXPOSURE, copy])
    if r.returncode != 0:
        fail("systemd-analyze security: exposure above %.1f:\n%s%s" %
             (MAX_EXPOSURE / 10, r.stdout[-3000:], r.stderr))
    level = [l for l in r.stdout.splitlines() if "Overall exposure level" in l]
    print("ok: systemd-analyze verify accepts %s; %s" % (unit, level[0].strip() if level else ""))


def stand_in(work):
    path = os.path.join(work, "velkd-stand-in")
    with open(path, "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(path, 0o755)
    return path


def check_user_and_state(sysusers, tmpfiles, work):
    if not shutil.which("systemd-sysusers") or not shutil.which("systemd-tmpfiles"):
        print("skipped: systemd-sysusers or systemd-tmpfiles not installed")
        return
    root = os.path.join(work, "root")
    for source, folder in ((sysusers, "sysusers.d"), (tmpfiles, "tmpfiles.d")):
        os.makedirs(os.path.join(root, "usr/lib", folder))
        shutil.copy(source, os.path.join(root, "usr/lib", folder, "velk100.conf"))
    os.makedirs(os.path.join(root, "etc"))
    for cmd in (["systemd-sysusers", "--root=" + root, "velk100.conf"],
                ["systemd-tmpfiles", "--root=" + root, "--create", "velk100.conf"]):
        r = run(cmd)
        if r.returncode != 0:
            fail("%s:\n%s%s" % (" ".join(cmd), r.stdout, r.stderr))
    users = {l.split(":")[0]: l.split(":") for l in open(os.path.join(root, "etc/passwd")).read().splitlines()}
    user = users.get("velk100")
    if not user or user[5] != "/var/lib/velk100" or not user[6].endswith("nologin") or int(user[2]) >= 1000:
        fail("systemd-sysusers made %r, not the system user velk100 without login" % user)
    state = os.stat(os.path.join(root, "var/lib/velk100"))
    if stat.S_IMODE(state.st_mode) != 0o750:
        fail("the state folder has mode %o, not 750" % stat.S_IMODE(state.st_mode))
    if os.geteuid() == 0 and state.st_uid != int(user[2]):
        fail("the state folder belongs to %d, not velk100 (%s)" % (state.st_uid, user[2]))
    print("ok: system user velk100 (uid %s, no login) and its state folder /var/lib/velk100 (0750)" % user[2])


def check_shipped_config(daemon, program, work):
    """velkd reads the shipped velkd.conf, with the shipped terminals file (no
    terminals yet) and a store in work: `velkd --config FILE terminals` exits 0."""
    text = open(os.path.join(daemon, "velkd.conf")).read()
    moved = {"store = sqlite:/var/lib/velk100/velkd.db": "store = sqlite:" + os.path.join(work, "velkd.db"),
             "terminals = /etc/velk100/terminals": "terminals = " + os.path.join(daemon, "terminals")}
    for shipped, here in moved.items():
        if shipped not in text:
            fail("velkd.conf has no line '%s'" % shipped)
        text = text.replace(shipped, here)
    conf = os.path.join(work, "velkd.conf")
    with open(conf, "w") as f:
        f.write(text)
    r = run([program, "--config", conf, "terminals"], cwd=work)
    if r.returncode != 0:
        fail("velkd refuses the shipped configuration (%d): %s" % (r.returncode, r.stderr.strip()))


def main():
    args = sys.argv[1:]
    daemon = args[0]
    program = os.path.abspath(args[args.index("--velkd") + 1]) if "--velkd" in args else None
    man_dir = os.path.abspath(args[args.index("--man") + 1]) if "--man" in args else None
    if program:
        work = tempfile.mkdtemp(prefix="velk-conf-")
        try:
            check_shipped_config(daemon, program, work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    if not shutil.which("systemd-analyze"):
        print("skipped: systemd-analyze not installed")
        sys.exit(77)
    work = tempfile.mkdtemp(prefix="velk-unit-")
    try:
        verify_unit(os.path.join(daemon, "velkd.service"), program or stand_in(work), man_dir, work)
        check_user_and_state(os.path.join(daemon, "sysusers.conf"), os.path.join(daemon, "tmpfiles.conf"), work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
