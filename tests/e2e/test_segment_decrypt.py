"""The engine's decryption of encrypted HLS segments on Windows' own AES (bcrypt), under Wine:
segment_decrypt.exe decrypts segments that openssl encrypted, fed in pieces of several sizes, and
refuses a wrong key and a cut segment, and every segment on a system without bcrypt (looked up on
the first segment, not imported)."""

import os
import random
import shutil
import subprocess
import tempfile
import unittest

from wine_prefix import SessionPrefixCase, WinePrefix, dlls_missing

DECRYPT_EXE = os.environ.get("ZVONLET_E2E_SEGMENT_DECRYPT", "")

# NIST SP 800-38A, F.2.1 CBC-AES128.Encrypt.
NIST_KEY = "2b7e151628aed2a6abf7158809cf4f3c"
NIST_IV = "000102030405060708090a0b0c0d0e0f"
NIST_PLAIN = bytes.fromhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                           "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710")
NIST_CIPHER = bytes.fromhex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                            "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7")
# The IV of media sequence number 0: all zeros.
FIRST_SEQUENCE_IV = "00" * 16


def encrypt(plain, key, iv):
    """AES-128-CBC with PKCS#7 padding, as a server encrypts a segment."""
    return subprocess.run(["openssl", "enc", "-aes-128-cbc", "-K", key, "-iv", iv], input=plain,
                          capture_output=True, check=True, timeout=30).stdout


class SegmentDecryptTest(SessionPrefixCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(DECRYPT_EXE):
            raise RuntimeError("not built or not set: ZVONLET_E2E_SEGMENT_DECRYPT")
        cls.work_dir = tempfile.mkdtemp(prefix="zvonlet-segment-")
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.work_dir, ignore_errors=True)

    def decrypt(self, segment, key, iv, piece, missing_dlls=()):
        """The plain bytes segment_decrypt.exe writes, or None when it refuses the segment;
        missing_dlls are system DLLs its Wine refuses to load."""
        segment_path = os.path.join(self.work_dir, "segment.ts")
        plain_path = os.path.join(self.work_dir, "plain.ts")
        log_path = os.path.join(self.work_dir, "segment_decrypt.log")
        with open(segment_path, "wb") as out:
            out.write(segment)
        if os.path.exists(plain_path):
            os.unlink(plain_path)
        # Wine's output goes to a file: its helper processes would hold a pipe open.
        with open(log_path, "wb") as log:
            run = subprocess.run(["wine", DECRYPT_EXE, key, iv, WinePrefix.windows_path(segment_path),
                                  WinePrefix.windows_path(plain_path), str(piece)],
                                 env=dlls_missing(self.prefix.environment(), missing_dlls), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                 timeout=120)
        with open(log_path, errors="replace") as log:
            output = log.read()
        self.assertIn(run.returncode, (0, 1), output)
        if run.returncode == 1:
            return None
        with open(plain_path, "rb") as plain:
            return plain.read()

    def test_the_nist_vector_decrypts_in_pieces_of_any_size(self):
        segment = encrypt(NIST_PLAIN, NIST_KEY, NIST_IV)
        self.assertEqual(segment[:len(NIST_CIPHER)], NIST_CIPHER)
        for piece in (1, 7, 16, 17, len(segment)):
            with self.subTest(piece=piece):
                self.assertEqual(self.decrypt(segment, NIST_KEY, NIST_IV, piece), NIST_PLAIN)

    def test_a_long_segment_of_the_first_sequence_number_decrypts_in_pieces(self):
        plain = random.Random(1).randbytes(188 * 1000 + 5)
        segment = encrypt(plain, NIST_KEY, FIRST_SEQUENCE_IV)
        for piece in (13, 4096, len(segment)):
            with self.subTest(piece=piece):
                self.assertEqual(self.decrypt(segment, NIST_KEY, FIRST_SEQUENCE_IV, piece), plain)

    def test_a_wrong_key_and_a_cut_segment_are_refused(self):
        plain = random.Random(2).randbytes(188 * 100)
        segment = encrypt(plain, NIST_KEY, NIST_IV)
        wrong_key = NIST_KEY[:-2] + "00"
        self.assertIsNone(self.decrypt(segment, wrong_key, NIST_IV, 1000))
        self.assertIsNone(self.decrypt(segment[:-1], NIST_KEY, NIST_IV, 1000))

    def test_without_bcrypt_a_segment_is_refused(self):
        segment = encrypt(NIST_PLAIN, NIST_KEY, NIST_IV)
        self.assertEqual(self.decrypt(segment, NIST_KEY, NIST_IV, len(segment)), NIST_PLAIN)
        self.assertIsNone(self.decrypt(segment, NIST_KEY, NIST_IV, len(segment), missing_dlls=["bcrypt"]))


if __name__ == "__main__":
    unittest.main()
