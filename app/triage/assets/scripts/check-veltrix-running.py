#!/usr/bin/env python3
# Lists this user's Veltrix and git processes, so that the profile or a git lock is
# touched only when nothing holds them. Exit 0: none; 1: some (listed); 2: the process
# list could not be read.
import argparse
import os
import pwd
import sys

SUFFIX_DELETED = " (deleted)"


def ascii_lower(text):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in text)


def account_name(uid):
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return os.environ.get("USER") or str(uid)


def exe_name(pid):
    target = os.readlink(f"/proc/{pid}/exe")
    # An update replaces the file under a running process; the link then says so.
    if target.endswith(SUFFIX_DELETED):
        target = target[: -len(SUFFIX_DELETED)]
    return os.path.basename(target)


def command_line(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        raw = f.read()
    parts = [p.decode("utf-8", "replace") for p in raw.split(b"\0") if p]
    return " ".join(parts)


def main():
    parser = argparse.ArgumentParser(description="Procesos abiertos de Veltrix y de git")
    parser.add_argument("--names", nargs="+", default=["veltrix", "git"])
    args = parser.parse_args()
    try:
        sys.stdout.reconfigure(encoding="utf-8")
    except Exception:
        pass

    uid = os.getuid()
    account = account_name(uid)
    wanted = {ascii_lower(n) for n in args.names}
    found = []
    try:
        pids = sorted(int(e) for e in os.listdir("/proc") if e.isdigit())
    except OSError as error:
        print(f"No se pudo leer la lista de procesos: {error}")
        return 2
    for pid in pids:
        try:
            if os.stat(f"/proc/{pid}").st_uid != uid:
                continue
            name = exe_name(pid)
            if ascii_lower(name) not in wanted:
                continue
            found.append((pid, name, command_line(pid)))
        except OSError:
            # Ended meanwhile, or not ours to inspect.
            continue

    if not found:
        print(f"No hay procesos de Veltrix ni de git de {account}.")
        return 0
    print(f"Procesos abiertos de {account} ({len(found)}):")
    for pid, name, line in found:
        print(f"  pid {pid} {name}: {line}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
