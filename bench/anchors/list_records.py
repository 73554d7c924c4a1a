#!/usr/bin/env python3
"""The Python peer of history_bench's list_records: the same select, AES-256-GCM open and JSON parse
over the same file. Arguments: database path, rounds. The 32-byte content key comes as hex on stdin.
Prints "ms {median} rows {n}"."""
import json
import sqlite3
import statistics
import sys
import time

from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def list_records(conn, aead):
    out = []
    for row_id, blob, created, updated in conn.execute(
            "SELECT id, content_encrypted, created_at, updated_at FROM records ORDER BY id DESC"):
        record = json.loads(aead.decrypt(blob[:12], blob[12:], None))
        record["id"], record["created_at"], record["updated_at"] = row_id, created, updated
        out.append(record)
    return out


def main():
    path, rounds = sys.argv[1], int(sys.argv[2])
    aead = AESGCM(bytes.fromhex(sys.stdin.readline().strip()))
    conn = sqlite3.connect(path)
    times, rows = [], 0
    for _ in range(rounds):
        t0 = time.perf_counter()
        rows = len(list_records(conn, aead))
        times.append(time.perf_counter() - t0)
    print(f"ms {statistics.median(times) * 1e3:.2f} rows {rows}")


if __name__ == "__main__":
    main()
