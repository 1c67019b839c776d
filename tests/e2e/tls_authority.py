"""A certificate authority of the test's own, made with the openssl tool, that issues server
certificates for given names; and its trust in a Wine prefix, through zvonlet_trust_authority.exe
(the prefix's local machine Root store, never the machine's own trust store)."""

import os
import subprocess
import uuid

from processes import BenchError
from wine_prefix import WinePrefix

TRUST_AUTHORITY_EXE = os.environ.get("ZVONLET_E2E_TRUST_AUTHORITY", "")


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, timeout=60, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


class TestAuthority:
    def __init__(self, folder):
        """Makes the authority's key and certificate in folder; its name is new each time, so one
        left trusted by an interrupted run is never taken for it."""
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.certificate = os.path.join(folder, "authority.pem")
        self._key = os.path.join(folder, "authority.key")
        _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self._key, "-out", self.certificate,
                 "-days", "2", "-subj", f"/CN=Zvonlet Test Authority {uuid.uuid4().hex[:8]}",
                 "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                 cwd=folder)

    def issue(self, name):
        """A server certificate for the DNS name, with its key after it in one PEM file (what
        Icecast's ssl-certificate takes); returns the file's path."""
        stem = os.path.join(self.folder, name)
        extensions = stem + ".ext"
        with open(extensions, "w") as out:
            out.write(f"subjectAltName=DNS:{name}\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
        _openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", stem + ".key", "-out", stem + ".csr",
                 "-subj", f"/CN={name}", cwd=self.folder)
        _openssl("x509", "-req", "-in", stem + ".csr", "-CA", self.certificate, "-CAkey", self._key,
                 "-set_serial", "0x" + uuid.uuid4().hex[:16], "-days", "2", "-extfile", extensions,
                 "-out", stem + ".crt", cwd=self.folder)
        combined = stem + ".pem"
        with open(combined, "wb") as out:
            for part in (".crt", ".key"):
                with open(stem + part, "rb") as piece:
                    out.write(piece.read())
        os.chmod(combined, 0o644)  # Icecast reads it as its own user
        return combined


class PrefixTrust:
    """Whether a Wine prefix trusts an authority, as zvonlet_trust_authority.exe reports and sets it."""

    def __init__(self, prefix, authority):
        if not os.path.isfile(TRUST_AUTHORITY_EXE):
            raise RuntimeError("not built or not set: ZVONLET_E2E_TRUST_AUTHORITY")
        self.prefix = prefix
        self.authority = authority

    def _run(self, command):
        completed = subprocess.run(["wine", TRUST_AUTHORITY_EXE, command,
                                    WinePrefix.windows_path(self.authority.certificate)],
                                   env=self.prefix.environment(), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
        if completed.returncode not in (0, 1):
            raise BenchError(f"zvonlet_trust_authority {command}: {completed.stderr.decode(errors='replace')}")
        return completed.returncode

    def add(self):
        if self._run("add") != 0:
            raise BenchError("zvonlet_trust_authority add failed")

    def remove(self):
        if self._run("remove") != 0:
            raise BenchError("zvonlet_trust_authority remove failed")

    def trusted(self):
        return self._run("trusted") == 0
