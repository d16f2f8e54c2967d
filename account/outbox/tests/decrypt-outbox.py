#!/usr/bin/python3
"""Test helper: an independent reader of "conversation-outbox.aes" (Python `cryptography`).

Usage: decrypt-outbox.py FILE DEVICE_KEY_HEX ACCOUNT_SCOPE
Derives the key with HKDF-SHA256, opens nonce | ciphertext | tag with AES-256-GCM, checks that the plaintext is
canonical JSON and that every entry key and digest is what the format says, and prints the plaintext.
Exits 1 with a message on stderr when anything does not hold.
"""
import hashlib
import json
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF


def canonical(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def main():
    path, device_key_hex, scope = sys.argv[1:4]
    key = HKDF(algorithm=hashes.SHA256(), length=32, salt=scope.encode("utf-8"),
               info=b"ledgerqueue-sealing-k7").derive(bytes.fromhex(device_key_hex))
    with open(path, "rb") as stream:
        sealed = stream.read()
    plaintext = AESGCM(key).decrypt(sealed[:12], sealed[12:], None)
    entries = json.loads(plaintext)
    if canonical(entries) != plaintext:
        fail("plaintext is not canonical JSON")
    for key_text, item in entries.items():
        if list(item) != ["created", "digest", "event"]:
            fail(f"{key_text}: item keys {list(item)}")
        event = item["event"]
        identity = "\0".join([event["channel"], event["conversation_id"], event["message_id"],
                              event.get("organization_id", "")])
        if hashlib.sha256(identity.encode("utf-8")).hexdigest() != key_text:
            fail(f"{key_text}: entry key does not match the event")
        if hashlib.sha256(canonical(event)).hexdigest() != item["digest"]:
            fail(f"{key_text}: digest does not match the event")
    sys.stdout.buffer.write(plaintext)


if __name__ == "__main__":
    main()
