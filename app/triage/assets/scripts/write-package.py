#!/usr/bin/env python3
# Writes a bug or suggestion package of this diagnosis session into an inbox folder,
# with credentials redacted, or adds a comment to a package written earlier. Every run
# prints a preview first. Exit 0: written or previewed; 50: inbox or package folder
# unreachable; 2: bad arguments; 1: any other failure.
import argparse
import datetime
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import unicodedata

MARK = "[REDACTADO]"
CLOSING = "Compartí esta ruta con @VELTRIX_MAINTAINER_LABEL@ para que cargue el paquete."
SESSION = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

PATTERNS = [
    (re.compile(r"\b(?:ghp|gho|ghs)_[A-Za-z0-9]{36,}"), MARK),
    (re.compile(r"\bgithub_pat_[A-Za-z0-9_]{22,}"), MARK),
    (re.compile(r"""(authorization["']?[ \t]*[:=][ \t]*["']?(?:basic|bearer|token)\s+)[^\s"',;]+""", re.I),
     r"\1" + MARK),
    (re.compile(r"""(authorization["']?[ \t]*[:=][ \t]*["']?)(?!(?:basic|bearer|token)\s)[^\s"',;]+""", re.I),
     r"\1" + MARK),
    # The whole user information: a token often stands where the user name goes.
    (re.compile(r"""([a-z][a-z0-9+.-]*://)[^/\s@"'<>]+(?=@)""", re.I), r"\1" + MARK),
]
VERSION_LINE = re.compile(r"la que corre este diagn\S*: ([^\s.]+(?:\.[^\s.]+)+)")


class Refusal(Exception):
    def __init__(self, message, code):
        super().__init__(message)
        self.code = code


def xdg(name, fallback):
    value = os.environ.get(name)
    return value if value and os.path.isabs(value) else os.path.join(os.path.expanduser("~"), fallback)


def stamp(now):
    return now.strftime("%Y%m%d-%H%M%S")


def slug(text):
    decomposed = unicodedata.normalize("NFD", text)
    plain = "".join(c for c in decomposed if unicodedata.category(c) != "Mn").lower()
    result = re.sub(r"[^a-z0-9]+", "-", plain).strip("-")
    if len(result) > 40:
        result = result[:40].strip("-")
    return result or "paquete"


def redact(text):
    lines = text.split("\n")
    changed = []
    for number, line in enumerate(lines, start=1):
        redacted = line
        for pattern, replacement in PATTERNS:
            redacted = pattern.sub(replacement, redacted)
        if redacted != line:
            lines[number - 1] = redacted
            changed.append(number)
    return "\n".join(lines), changed


def entry_from_bytes(relative, data):
    """The bytes to store for `relative` and the numbers of the lines redaction changed."""
    if b"\0" in data[:8000]:
        return {"path": relative, "bytes": data, "lines": []}
    bom = b"\xef\xbb\xbf" if data.startswith(b"\xef\xbb\xbf") else b""
    # surrogateescape: bytes that are no UTF-8 come back out exactly as they went in.
    text = data[len(bom):].decode("utf-8", "surrogateescape")
    redacted, lines = redact(text)
    if lines:
        data = bom + redacted.encode("utf-8", "surrogateescape")
    return {"path": relative, "bytes": data, "lines": lines}


def read_entry(relative, source, skipped):
    try:
        with open(source, "rb") as f:
            return entry_from_bytes(relative, f.read())
    except OSError as error:
        skipped.append({"path": relative, "reason": error.strerror or str(error)})
        return None


def excluded_from_profile(relative):
    parts = relative.split("/")
    if relative == "instance.lock" or parts[0] == "instances":
        return True
    return ".vx-tmp-" in parts[-1]


def collect_tree(root, prefix, entries, skipped, exclude=None):
    if not os.path.isdir(root):
        skipped.append({"path": prefix, "reason": "la carpeta no existe"})
        return

    def listing_failed(error):
        relative = os.path.relpath(error.filename, root) if error.filename else "."
        skipped.append({"path": f"{prefix}/{relative}", "reason": error.strerror or str(error)})

    found = []
    for folder, folders, files in os.walk(root, onerror=listing_failed):
        relative_folder = os.path.relpath(folder, root)
        for name in files:
            relative = name if relative_folder == "." else f"{relative_folder}/{name}"
            if exclude and exclude(relative):
                continue
            found.append(relative)
        if exclude:
            folders[:] = [d for d in folders
                          if not exclude(d if relative_folder == "." else f"{relative_folder}/{d}")]
    for relative in sorted(found):
        entry = read_entry(f"{prefix}/{relative}", os.path.join(root, relative), skipped)
        if entry:
            entries.append(entry)


def attachment_names(paths):
    used = set()
    names = []
    for path in paths:
        name = os.path.basename(path)
        base, extension = os.path.splitext(name)
        candidate, n = name, 2
        while candidate.lower() in used:
            candidate = f"{base}-{n}{extension}"
            n += 1
        used.add(candidate.lower())
        names.append(candidate)
    return names


def expand_attachments(values):
    # Several paths may arrive as one value joined by commas.
    paths = []
    for value in values or []:
        if os.path.isfile(value):
            paths.append(value)
        else:
            paths.extend(piece.strip() for piece in value.split(",") if piece.strip())
    return paths


def reachable(folder, seconds):
    # In a child: a dead network mount can hang stat in the kernel, beyond any signal.
    probe = [sys.executable, "-c",
             "import os, stat, sys; sys.exit(0 if stat.S_ISDIR(os.stat(sys.argv[1]).st_mode) else 1)", folder]
    try:
        child = subprocess.Popen(probe, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
    except OSError:
        return False
    try:
        return child.wait(timeout=seconds) == 0
    except subprocess.TimeoutExpired:
        child.kill()  # abandoned: a child stuck in the kernel is not waited for
        return False


def app_version():
    try:
        with open(os.path.join(SESSION, "context.md"), encoding="utf-8", errors="replace") as f:
            for line in f:
                match = VERSION_LINE.search(line)
                if match:
                    return match.group(1)
    except OSError:
        pass
    return "desconocida"


def print_preview(destination, body_name, body_text, entries, skipped):
    print("=== Vista previa del paquete ===")
    print(f"Destino: {destination}")
    print(f"--- {body_name} ---")
    print(body_text)
    total = sum(len(e["bytes"]) for e in entries)
    print(f"--- Archivos ({len(entries)}, {total} bytes) ---")
    for e in entries:
        print(f"  {e['path']}  {len(e['bytes'])} bytes")
    changed = [(e["path"], line) for e in entries for line in e["lines"]]
    print(f"--- Reemplazos de credenciales por {MARK} ({len(changed)}) ---")
    for path, line in changed:
        print(f"  {path}:{line}")
    if skipped:
        print(f"--- No se pudieron leer ({len(skipped)}) ---")
        for item in skipped:
            print(f"  {item['path']}: {item['reason']}")


def copy_to_clipboard(text):
    for command in (["wl-copy"], ["xclip", "-selection", "clipboard"]):
        if not shutil.which(command[0]):
            continue
        try:
            done = subprocess.run(command, input=text.encode("utf-8", "surrogateescape"), timeout=5,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if done.returncode == 0:
                return True
        except (OSError, subprocess.SubprocessError):
            pass
    return False


def manifest_bytes(manifest):
    return json.dumps(manifest, ensure_ascii=False, indent=2).encode("utf-8", "surrogateescape")


def write_entries(destination, entries):
    for e in entries:
        target = os.path.join(destination, e["path"])
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(e["bytes"])


def new_package(args, now):
    if not args.inbox or not args.title or not args.body_file:
        raise Refusal("Faltan --inbox, --title o --body-file.", 2)
    if not os.path.isfile(args.body_file):
        raise Refusal(f"No existe el cuerpo: {args.body_file}", 2)
    attachments = expand_attachments(args.attach)
    for path in attachments:
        if not os.path.isfile(path):
            raise Refusal(f"No existe el adjunto: {path}", 2)

    inbox = os.path.abspath(args.inbox)
    if inbox == os.path.join(SESSION, "package"):
        os.makedirs(inbox, exist_ok=True)
    elif not reachable(inbox, args.inbox_timeout_seconds):
        raise Refusal(f"La bandeja no está accesible; conectate a la VPN y reintentá. Bandeja: {args.inbox}", 50)

    entries, skipped = [], []
    body_name = f"{args.kind}.md"
    body = read_entry(body_name, args.body_file, skipped)
    if body is None:
        raise Refusal(f"No existe el cuerpo: {args.body_file}", 2)
    entries.append(body)
    for name in ("context.md", "report.md"):
        source = os.path.join(SESSION, name)
        if os.path.isfile(source):
            entry = read_entry(name, source, skipped)
            if entry:
                entries.append(entry)
    collect_tree(args.profile_dir, "profile", entries, skipped, excluded_from_profile)
    collect_tree(args.logs_dir, "logs", entries, skipped)
    for path, name in zip(attachments, attachment_names(attachments)):
        entry = read_entry(f"attachments/{name}", path, skipped)
        if entry:
            entries.append(entry)

    machine = socket.gethostname()
    destination = os.path.join(inbox, f"{stamp(now)}-{slug(machine)}-{slug(args.title)}")
    manifest = {
        "product": "veltrix",
        "kind": args.kind,
        "title": args.title,
        "app_version": app_version(),
        "created_at": now.astimezone().isoformat(),
        "machine": machine,
        "user": os.environ.get("USER", ""),
        "files": [{"path": e["path"], "size": len(e["bytes"])} for e in entries],
        "skipped": skipped,
        "redactions": [{"file": e["path"], "line": line} for e in entries for line in e["lines"]],
    }
    entries.append({"path": "package.json", "bytes": manifest_bytes(manifest), "lines": []})

    print_preview(destination, body_name, body["bytes"].decode("utf-8", "surrogateescape"), entries, skipped)
    if args.what_if:
        print("Vista previa sin escribir (--what-if).")
        return 0
    try:
        os.mkdir(destination)
        write_entries(destination, entries)
    except OSError as error:
        print(f"No se pudo escribir el paquete en {destination}: {error}")
        return 1
    print(f"Paquete: {destination}")
    if args.no_clipboard or not copy_to_clipboard(destination):
        print("(No se pudo copiar la ruta al portapapeles; copiala de esta línea.)")
    print(CLOSING)
    return 0


def comment(args, now):
    if args.comment_file:
        try:
            with open(args.comment_file, "rb") as f:
                text = f.read().decode("utf-8", "surrogateescape")
        except OSError as error:
            raise Refusal(f"No se pudo leer el comentario {args.comment_file}: {error.strerror}", 2)
    elif args.comment:
        text = args.comment
    else:
        raise Refusal("Falta --comment o --comment-file.", 2)
    package = os.path.abspath(args.package)
    if not reachable(package, args.inbox_timeout_seconds):
        raise Refusal(f"La bandeja no está accesible; conectate a la VPN y reintentá. Paquete: {args.package}", 50)
    manifest_path = os.path.join(package, "package.json")
    if not os.path.isfile(manifest_path):
        raise Refusal(f"No es un paquete de Veltrix: {args.package}", 2)

    name = f"comment-{stamp(now)}.md"
    entry = entry_from_bytes(name, text.encode("utf-8", "surrogateescape"))
    destination = os.path.join(package, name)
    print_preview(destination, name, text, [entry], [])
    if args.what_if:
        print("Vista previa sin escribir (--what-if).")
        return 0
    try:
        with open(manifest_path, "rb") as f:
            manifest = json.loads(f.read().decode("utf-8"))
        write_entries(package, [entry])
        manifest.setdefault("files", []).append({"path": name, "size": len(entry["bytes"])})
        manifest.setdefault("redactions", []).extend({"file": name, "line": line} for line in entry["lines"])
        with open(manifest_path, "wb") as f:
            f.write(manifest_bytes(manifest))
    except (OSError, ValueError) as error:
        print(f"No se pudo escribir el paquete en {destination}: {error}")
        return 1
    print(f"Comentario: {destination}")
    return 0


def main():
    sys.stdout.reconfigure(encoding="utf-8", errors="surrogateescape")
    parser = argparse.ArgumentParser(description="Escribe un paquete de diagnóstico de Veltrix")
    parser.add_argument("--inbox")
    parser.add_argument("--kind", choices=["bug", "suggestion"], default="bug")
    parser.add_argument("--title")
    parser.add_argument("--body-file")
    parser.add_argument("--attach", action="append")
    parser.add_argument("--what-if", action="store_true")
    parser.add_argument("--package")
    parser.add_argument("--comment")
    parser.add_argument("--comment-file")
    parser.add_argument("--profile-dir", default=os.path.join(xdg("XDG_CONFIG_HOME", ".config"), "com.veltrix.app"))
    parser.add_argument("--logs-dir",
                        default=os.path.join(xdg("XDG_STATE_HOME", ".local/state"), "com.veltrix.app", "logs"))
    parser.add_argument("--inbox-timeout-seconds", type=float, default=15)
    parser.add_argument("--no-clipboard", action="store_true")
    args = parser.parse_args()
    now = datetime.datetime.now()
    try:
        return comment(args, now) if args.package else new_package(args, now)
    except Refusal as refusal:
        print(str(refusal))
        return refusal.code


if __name__ == "__main__":
    sys.exit(main())
