#!/usr/bin/env python3
"""Writes the personal-data benchmark corpus: Korean paragraphs of filler sentences with planted
values of every kind (resident numbers and card numbers with valid check digits), one JSON object a
line: {"text": ..., "planted": [[kind, start, end], ...]} with offsets in characters. The same seed
always gives the same corpus.

  make_pii_corpus.py OUT [PARAGRAPHS]"""
import json
import random
import sys

FILLER = [
    "이번 분기 업무 보고서를 첨부하여 제출합니다.",
    "회의는 예정대로 오후 두 시에 본관 대회의실에서 진행됩니다.",
    "관련 문의 사항은 담당 부서로 연락해 주시기 바랍니다.",
    "신청서는 이달 말까지 온라인으로 접수하실 수 있습니다.",
    "검토 결과에 따라 추가 서류를 요청드릴 수 있습니다.",
    "안전 점검 일정이 변경되었으니 참고하시기 바랍니다.",
    "예산 집행 내역은 다음 주 회의에서 다시 논의합니다.",
    "교육 참석 여부를 금요일까지 회신해 주십시오.",
]
GIVEN = ["민준", "서연", "지호", "하은", "도윤", "수아", "예준", "지유"]
SURNAMES = ["김", "이", "박", "최", "정", "강", "조", "윤"]
ROADS = ["테헤란로", "세종대로", "판교역로", "중앙대로", "해운대로"]
CITIES = ["서울특별시 강남구", "부산광역시 해운대구", "대전광역시 유성구", "경기도 성남시"]


def rrn(r):
    front = f"{r.randint(50, 99):02d}{r.randint(1, 12):02d}{r.randint(1, 28):02d}"
    back = f"{r.choice('12')}{r.randint(0, 99999):05d}"
    digits = front + back
    weights = [2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5]
    check = (11 - sum(int(d) * w for d, w in zip(digits, weights)) % 11) % 10
    return f"{front}-{back}{check}"


def card(r):
    digits = [4] + [r.randint(0, 9) for _ in range(14)]
    total = 0
    for i, d in enumerate(reversed(digits)):
        if i % 2 == 0:
            d *= 2
            if d > 9:
                d -= 9
        total += d
    digits.append((10 - total % 10) % 10)
    s = "".join(map(str, digits))
    return "-".join(s[i:i + 4] for i in range(0, 16, 4))


def value(kind, r):
    """(text before, planted value, text after) of one sentence holding a value of that kind."""
    if kind == "rrn":
        return "주민등록번호 ", rrn(r), " 를 확인했습니다."
    if kind == "card":
        return "결제 카드 ", card(r), " 로 승인되었습니다."
    if kind == "phone":
        number = (f"010-{r.randint(2000, 9999)}-{r.randint(0, 9999):04d}" if r.random() < 0.7
                  else f"02-{r.randint(200, 999)}-{r.randint(0, 9999):04d}")
        return "연락처는 ", number, " 입니다."
    if kind == "email":
        return "메일 주소 ", f"user{r.randint(1, 9999)}.{r.choice(['kim', 'lee', 'park'])}@example.co.kr", " 로 보내 주세요."
    if kind == "license":
        return "운전면허 ", f"{r.randint(11, 28)}-{r.randint(10, 99)}-{r.randint(0, 999999):06d}-{r.randint(10, 99)}", " 사본 제출."
    if kind == "passport":
        return "여권 번호 ", f"M{r.randint(0, 99999999):08d}", " 로 예약했습니다."
    if kind == "account":
        return "입금 계좌 ", f"{r.randint(100, 999)}-{r.randint(100, 999)}-{r.randint(0, 999999):06d}", " 로 보내 주세요."
    if kind == "name":
        return "성명: ", r.choice(SURNAMES) + r.choice(GIVEN), " (신청인)"
    return "주소지 이전: ", f"{r.choice(CITIES)} {r.choice(ROADS)} {r.randint(1, 300)}", ""


KINDS = ["rrn", "card", "phone", "email", "license", "passport", "account", "name", "address"]


def paragraph(r):
    text = ""
    planted = []
    kinds = r.sample(KINDS, 2)
    for kind in kinds:
        text += r.choice(FILLER) + " "
        before, v, after = value(kind, r)
        text += before
        planted.append([kind, len(text), len(text) + len(v)])
        text += v + after + " "
    return {"text": text.strip(), "planted": planted}


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    r = random.Random(20261216)
    with open(out, "w", encoding="utf-8") as f:
        for _ in range(count):
            f.write(json.dumps(paragraph(r), ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
