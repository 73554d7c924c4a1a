#!/usr/bin/env python3
"""The peer of bench/pii_bench: presidio-analyzer's recognisers called directly, without a language
model, on the paragraphs of the corpus (make_pii_corpus.py): credit cards, e-mail addresses, phone
numbers (region KR), resident numbers, and pattern recognisers with the program's account, licence
and passport patterns. One untimed warm-up paragraph, then one timed pass over all paragraphs.
Prints one JSON line: paragraphs per second of wall time and of CPU time and, per kind, planted values found / planted.
A planted value is found when a result of its kind overlaps it.

  pii_anchor.py CORPUS"""
import json
import logging
import sys
import time

from presidio_analyzer import Pattern, PatternRecognizer
from presidio_analyzer.predefined_recognizers import (CreditCardRecognizer, EmailRecognizer,
                                                      KrRrnRecognizer, PhoneRecognizer)

ACCOUNT = r"\d{2,6}-\d{2,6}-\d{2,8}(?:-\d{1,3})?|\d{10,14}"
LICENSE = r"\d{2}-\d{2}-\d{6}-\d{2}"
PASSPORT = r"\b[MSRODG][0-9]{8}\b|\b[MSRODG][0-9]{3}[A-Z][0-9]{4}\b"


def recognizers():
    """(our kind, presidio entity, recogniser) for every kind both sides cover."""
    def pattern(entity, regex):
        return PatternRecognizer(supported_entity=entity, patterns=[Pattern(entity, regex, 0.5)])

    return [
        ("card", "CREDIT_CARD", CreditCardRecognizer()),
        ("email", "EMAIL_ADDRESS", EmailRecognizer()),
        ("phone", "PHONE_NUMBER", PhoneRecognizer(supported_regions=["KR"])),
        ("rrn", "KR_RRN", KrRrnRecognizer()),
        ("account", "ACCOUNT", pattern("ACCOUNT", ACCOUNT)),
        ("license", "LICENSE", pattern("LICENSE", LICENSE)),
        ("passport", "PASSPORT", pattern("PASSPORT", PASSPORT)),
    ]


def main():
    # The e-mail recogniser's domain list falls back to its bundled copy offline; say nothing of it.
    logging.getLogger("tldextract").setLevel(logging.CRITICAL)
    with open(sys.argv[1], encoding="utf-8") as f:
        corpus = [json.loads(line) for line in f]
    recs = recognizers()

    def scan(text):
        found = []
        for kind, entity, rec in recs:
            for r in rec.analyze(text, [entity], None):
                found.append((kind, r.start, r.end))
        return found

    scan(corpus[0]["text"])
    start = time.perf_counter()
    cpu_start = time.process_time()
    results = [scan(p["text"]) for p in corpus]
    seconds = time.perf_counter() - start
    cpu_seconds = time.process_time() - cpu_start

    kinds = [k for k, _, _ in recs]
    recall = {k: [0, 0] for k in kinds}
    for p, found in zip(corpus, results):
        for kind, a, b in p["planted"]:
            if kind not in recall:
                continue
            recall[kind][1] += 1
            if any(k == kind and s < b and a < e for k, s, e in found):
                recall[kind][0] += 1
    print(json.dumps({"paragraphs_per_second": len(corpus) / seconds,
                      "paragraphs_per_cpu_second": len(corpus) / cpu_seconds, "recall": recall}), flush=True)


if __name__ == "__main__":
    main()
