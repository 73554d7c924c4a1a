#!/usr/bin/env python3
"""The peer of bench/text_mask_bench: presidio-analyzer's recognisers (the same set as
pii_anchor.py, no language model) followed by presidio-anonymizer, on the paragraphs of the corpus
(make_pii_corpus.py), one paragraph at a time on one thread. Two pipelines: the "mask" operator
(every character of a finding becomes '*') and the "replace" operator (a finding becomes its
Korean label in square brackets; presidio has no per-value numbering). One untimed warm-up
paragraph, then one timed pass of each over all paragraphs.
Prints one JSON line: paragraphs per second of each pipeline and the findings each replaced.

  text_mask_anchor.py CORPUS"""
import json
import logging
import sys
import time

from presidio_anonymizer import AnonymizerEngine
from presidio_anonymizer.entities import OperatorConfig

from pii_anchor import recognizers

LABELS = {
    "CREDIT_CARD": "카드번호",
    "EMAIL_ADDRESS": "이메일",
    "PHONE_NUMBER": "전화번호",
    "KR_RRN": "주민등록번호",
    "ACCOUNT": "계좌번호",
    "LICENSE": "운전면허번호",
    "PASSPORT": "여권번호",
}
# Longer than any finding, so the whole of each one is masked.
MASK_ALL = 1000


def main():
    logging.getLogger("tldextract").setLevel(logging.CRITICAL)
    with open(sys.argv[1], encoding="utf-8") as f:
        texts = [json.loads(line)["text"] for line in f]
    recs = recognizers()
    engine = AnonymizerEngine()
    mask = {"DEFAULT": OperatorConfig("mask", {"masking_char": "*", "chars_to_mask": MASK_ALL, "from_end": False})}
    replace = {entity: OperatorConfig("replace", {"new_value": f"[{label}]"}) for entity, label in LABELS.items()}

    def scan(text):
        results = []
        for _, entity, rec in recs:
            results.extend(rec.analyze(text, [entity], None))
        return results

    def run(operators):
        replaced = 0
        start = time.perf_counter()
        for text in texts:
            out = engine.anonymize(text=text, analyzer_results=scan(text), operators=operators)
            replaced += len(out.items)
        return len(texts) / (time.perf_counter() - start), replaced

    engine.anonymize(text=texts[0], analyzer_results=scan(texts[0]), operators=mask)
    mask_rate, masked = run(mask)
    replace_rate, replaced = run(replace)
    print(json.dumps({"mask_paragraphs_per_second": mask_rate, "masked": masked,
                      "replace_paragraphs_per_second": replace_rate, "replaced": replaced}), flush=True)


if __name__ == "__main__":
    main()
