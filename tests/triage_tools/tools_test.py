"""The diagnosis session's package tools, run the way the agent runs them: python3 on
the built copies, in temporary sessions, inboxes and profiles.

Usage: tools_test.py <folder of the built scripts>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

SCRIPTS = None
TOKEN = "ghp_" + "A1b2C3d4" * 5


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def read(path):
    with open(path, "rb") as f:
        return f.read()


class WritePackage(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.session = os.path.join(self.tmp, "session")
        shutil.copytree(SCRIPTS, os.path.join(self.session, "scripts"))
        write(os.path.join(self.session, "context.md"),
              "# Contexto\n\n- Versión instalada, la que corre este diagnóstico: 2.1.0. El problema pudo pasar.\n")
        write(os.path.join(self.session, "report.md"), "# Error\n")
        self.body = os.path.join(self.session, "bug.md")
        write(self.body, "# Sincronización rota\n")
        self.profile = os.path.join(self.tmp, "profile")
        self.logs = os.path.join(self.tmp, "logs")
        self.inbox = os.path.join(self.tmp, "inbox")
        os.makedirs(self.inbox)

    def run_tool(self, *args):
        command = [sys.executable, os.path.join(self.session, "scripts", "write-package.py"),
                   "--profile-dir", self.profile, "--logs-dir", self.logs, "--no-clipboard",
                   "--inbox-timeout-seconds", "5", *args]
        done = subprocess.run(command, capture_output=True, timeout=60)
        return done.returncode, done.stdout.decode("utf-8", "replace")

    def new_package(self, *extra, title="Sincronización rota!"):
        return self.run_tool("--inbox", self.inbox, "--kind", "bug", "--title", title, "--body-file", self.body, *extra)

    def written(self):
        (name,) = os.listdir(self.inbox)
        return os.path.join(self.inbox, name)

    def test_a_package_copies_the_evidence_with_credentials_redacted(self):
        write(os.path.join(self.profile, "sync-log.json"), "{}")
        write(os.path.join(self.profile, "instance.lock"), "")
        write(os.path.join(self.profile, "instances", "1.lock"), "")
        write(os.path.join(self.profile, "data-folder.json.vx-tmp-3"), "{")
        write(os.path.join(self.profile, "nested", "x.vx-tmp-a"), "{")
        write(os.path.join(self.profile, "nested", "keep.txt"), "k")
        log = b"start 2.1.0\nGET / Authorization: Bearer " + TOKEN.encode() + b"\nraw \xff\xfe caf\xe9\n"
        write(os.path.join(self.logs, "veltrix.log"), log)
        picture = b"\x89PNG\0\0" + TOKEN.encode() + b"\xff"
        write(os.path.join(self.tmp, "a", "captura.png"), picture)
        write(os.path.join(self.tmp, "b", "captura.png"), b"second\0" + TOKEN.encode())

        code, out = self.new_package("--attach", os.path.join(self.tmp, "a", "captura.png"),
                                     "--attach", os.path.join(self.tmp, "b", "captura.png"))
        self.assertEqual(code, 0, out)
        package = self.written()
        self.assertTrue(package.endswith("-sincronizacion-rota"), package)
        self.assertIn(f"Paquete: {package}\n", out)
        self.assertIn("(No se pudo copiar la ruta al portapapeles; copiala de esta línea.)", out)
        self.assertTrue(out.rstrip("\n").endswith("para que cargue el paquete."), out)

        redacted = read(os.path.join(package, "logs", "veltrix.log"))
        self.assertEqual(redacted, b"start 2.1.0\nGET / Authorization: Bearer [REDACTADO]\nraw \xff\xfe caf\xe9\n")
        self.assertIn("--- Reemplazos de credenciales por [REDACTADO] (1) ---\n  logs/veltrix.log:2\n", out)
        self.assertEqual(read(os.path.join(package, "attachments", "captura.png")), picture)
        self.assertEqual(read(os.path.join(package, "attachments", "captura-2.png")), b"second\0" + TOKEN.encode())

        manifest = json.loads(read(os.path.join(package, "package.json")))
        self.assertEqual(list(manifest), ["product", "kind", "title", "app_version", "created_at", "machine", "user",
                                          "files", "skipped", "redactions"])
        self.assertEqual(manifest["app_version"], "2.1.0")
        self.assertEqual(manifest["title"], "Sincronización rota!")
        self.assertEqual(manifest["redactions"], [{"file": "logs/veltrix.log", "line": 2}])
        paths = [f["path"] for f in manifest["files"]]
        self.assertEqual(paths, ["bug.md", "context.md", "report.md", "profile/nested/keep.txt",
                                 "profile/sync-log.json", "logs/veltrix.log", "attachments/captura.png",
                                 "attachments/captura-2.png"])
        for excluded in ("instance.lock", "instances", "data-folder.json.vx-tmp-3", os.path.join("nested", "x.vx-tmp-a")):
            self.assertFalse(os.path.exists(os.path.join(package, "profile", excluded)), excluded)

        comment = os.path.join(self.session, "comment.md")
        write(comment, "Corrí git fetch con https://ana:secreto@host.test/x\n")
        code, out = self.run_tool("--package", package, "--comment-file", comment)
        self.assertEqual(code, 0, out)
        manifest = json.loads(read(os.path.join(package, "package.json")))
        name = manifest["files"][-1]["path"]
        self.assertRegex(name, r"^comment-\d{8}-\d{6}\.md$")
        self.assertEqual(read(os.path.join(package, name)), b"Corr\xc3\xad git fetch con https://[REDACTADO]@host.test/x\n")
        self.assertEqual(manifest["redactions"][-1], {"file": name, "line": 1})
        self.assertIn(f"Comentario: {os.path.join(package, name)}", out)

    def test_the_user_information_of_every_url_is_redacted(self):
        log = ("fetch https://user:secrettoken@github.test/o/r.git\n"
               "fetch https://secrettoken@dev.azure.test/org/p/_git/r\n"
               "clone ssh://git@host.test/r.git\n")
        write(os.path.join(self.logs, "veltrix.log"), log)
        code, out = self.new_package()
        self.assertEqual(code, 0, out)
        package = self.written()
        self.assertEqual(read(os.path.join(package, "logs", "veltrix.log")),
                         b"fetch https://[REDACTADO]@github.test/o/r.git\n"
                         b"fetch https://[REDACTADO]@dev.azure.test/org/p/_git/r\n"
                         b"clone ssh://[REDACTADO]@host.test/r.git\n")
        for folder, _, names in os.walk(package):
            for name in names:
                self.assertNotIn(b"secrettoken", read(os.path.join(folder, name)), name)

    def test_slugs_of_titles(self):
        for title, suffix in (("Sincronización rota!", "-sincronizacion-rota"), ("!!!", "-paquete"),
                              ("x" * 39 + " y", "-" + "x" * 39)):
            code, out = self.new_package("--what-if", title=title)
            self.assertEqual(code, 0, out)
            destination = next(line for line in out.splitlines() if line.startswith("Destino: "))
            self.assertTrue(destination.endswith(suffix), (title, destination))

    def test_a_preview_writes_nothing_and_an_unknown_version_is_said(self):
        os.remove(os.path.join(self.session, "context.md"))
        code, out = self.new_package("--what-if")
        self.assertEqual(code, 0, out)
        self.assertEqual(os.listdir(self.inbox), [])
        self.assertTrue(out.rstrip("\n").endswith("Vista previa sin escribir (--what-if)."), out)
        self.assertIn("--- No se pudieron leer (2) ---\n  profile: la carpeta no existe\n  logs: la carpeta no existe", out)

        code, out = self.new_package()
        self.assertEqual(code, 0, out)
        manifest = json.loads(read(os.path.join(self.written(), "package.json")))
        self.assertEqual(manifest["app_version"], "desconocida")

    def test_refusals_and_the_session_package_folder(self):
        missing = os.path.join(self.tmp, "no-such-inbox")
        code, out = self.run_tool("--inbox", missing, "--title", "t", "--body-file", self.body)
        self.assertEqual((code, out), (50, f"La bandeja no está accesible; conectate a la VPN y reintentá. Bandeja: {missing}\n"))
        self.assertEqual(self.run_tool("--title", "t"), (2, "Faltan --inbox, --title o --body-file.\n"))
        self.assertEqual(self.run_tool("--package", self.inbox), (2, "Falta --comment o --comment-file.\n"))
        self.assertEqual(self.run_tool("--package", self.inbox, "--comment", "c"),
                         (2, f"No es un paquete de Veltrix: {self.inbox}\n"))
        attachment = os.path.join(self.tmp, "nothing.png")
        self.assertEqual(self.new_package("--attach", attachment), (2, f"No existe el adjunto: {attachment}\n"))

        own = os.path.join(self.session, "package")
        code, out = self.run_tool("--inbox", own + "/", "--title", "t", "--body-file", self.body)
        self.assertEqual(code, 0, out)
        self.assertEqual(len(os.listdir(own)), 1)


class CheckRunning(unittest.TestCase):
    def test_a_process_of_the_names_is_listed_until_it_ends(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        name = "vxsleep" + uuid.uuid4().hex[:8]
        program = os.path.join(tmp, name)
        shutil.copy(shutil.which("sleep"), program)
        child = subprocess.Popen(["sleep", "30"], executable=program)
        self.addCleanup(child.kill)
        check = [sys.executable, os.path.join(SCRIPTS, "check-veltrix-running.py"), "--names"]
        deadline = time.time() + 10
        while True:
            done = subprocess.run(check + [name.upper()], capture_output=True, text=True, timeout=30)
            if done.returncode == 1 or time.time() > deadline:
                break
            time.sleep(0.1)
        self.assertEqual(done.returncode, 1, done.stdout)
        lines = done.stdout.splitlines()
        self.assertRegex(lines[0], r"^Procesos abiertos de .+ \(1\):$")
        self.assertEqual(lines[1], f"  pid {child.pid} {name}: sleep 30")

        child.kill()
        child.wait()
        done = subprocess.run(check + [name], capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertRegex(done.stdout, r"^No hay procesos de Veltrix ni de git de .+\.\n$")


if __name__ == "__main__":
    SCRIPTS = sys.argv.pop(1)
    unittest.main()
