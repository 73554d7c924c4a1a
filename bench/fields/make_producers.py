#!/usr/bin/env python3
"""Draws the layout generator's documents (tests/fixtures/make_layouts.py) through other producers
than a browser's print, with their truth, so that field reading is measured on documents this
project did not write itself.

Producers:
  reportlab-cid  text runs in the standard Korean CID fonts, not embedded (HYGothic-Medium,
                 HYSMyeongJo-Medium), by the PDF report library
  reportlab-ttf  text runs in an embedded TrueType face (Nanum, Un fonts)
  calc           a spreadsheet (cells in columns, rows in order) printed to PDF by LibreOffice
  writer         a word-processor document (a paragraph a row, cells at tab stops) printed to PDF
                 by LibreOffice
  thermal        receipts set again on a narrow roll in a fixed-pitch face, by the report library
  html           an HTML page (a table a page, cells in columns, a long cell spanning the empty
                 ones after it) printed to PDF by WeasyPrint (pango shaping, subset fonts)
  scan:P, photo:P, fax:P
                 producer P's PDF drawn to pixels (pdftoppm) and passed through the steps of a
                 flatbed scan, a phone photo or a fax: one picture a page, a multi-page document
                 as an image-only PDF

Usage: make_producers.py --seed N --out DIR --producer NAME [--producer ...] [--per-family K]
       [--family NAME ...]
Writes DIR/truth.json in the generator's form ({"seed", "documents": [{"file", "family",
"producer", "kind", "pages", "fields"}]}). Needs reportlab and Pillow (bench/anchors/
requirements-fields.txt), LibreOffice (soffice) for calc and writer, WeasyPrint for html, pdftoppm
for pictures.
"""
import argparse
import io
import json
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "fixtures"))
import make_layouts as layouts  # noqa: E402

W, H = layouts.W, layouts.H
CID_FONTS = ["HYGothic-Medium", "HYSMyeongJo-Medium"]
TTF_FONTS = ["/usr/share/fonts/truetype/nanum/NanumGothic.ttf", "/usr/share/fonts/truetype/nanum/NanumMyeongjo.ttf",
             "/usr/share/fonts/truetype/unfonts-core/UnDotum.ttf", "/usr/share/fonts/truetype/unfonts-core/UnBatang.ttf"]
THERMAL_WIDTH = 80 / 25.4 * 72  # an 80 mm roll
# Families whose documents a till prints on a roll.
THERMAL_KINDS = ("영수증",)


def draw_reportlab(pages, font_name, register, page_size=(W, H), rotate=0, letter_gap=0.0):
    from reportlab.pdfgen import canvas
    register()
    out = io.BytesIO()
    # The library turns the media box with a quarter turn of the page: asked for the turned size,
    # it writes the upright box the cells are drawn in.
    quarter = rotate % 180 == 90
    c = canvas.Canvas(out, pagesize=(page_size[1], page_size[0]) if quarter else page_size, pageCompression=1)
    for cells in pages:
        if rotate:
            c.setPageRotation(rotate)
        for x, y, text, size in cells:
            c.setFont(font_name, size)
            if letter_gap:
                t = c.beginText(x, page_size[1] - y)
                t.setFont(font_name, size)
                t.setCharSpace(letter_gap)
                t.textLine(text)
                c.drawText(t)
            else:
                c.drawString(x, page_size[1] - y, text)
        c.showPage()
    c.save()
    return out.getvalue()


def cid_font(name):
    def register():
        from reportlab.pdfbase import pdfmetrics
        from reportlab.pdfbase.cidfonts import UnicodeCIDFont
        if name not in pdfmetrics.getRegisteredFontNames():
            pdfmetrics.registerFont(UnicodeCIDFont(name))
    return register


def ttf_font(path):
    name = os.path.splitext(os.path.basename(path))[0]

    def register():
        from reportlab.pdfbase import pdfmetrics
        from reportlab.pdfbase.ttfonts import TTFont
        if name not in pdfmetrics.getRegisteredFontNames():
            pdfmetrics.registerFont(TTFont(name, path))
    return name, register


def thermal_pages(pages, rng):
    """The receipt set again on a narrow roll: every cell's offset squeezed into the roll's width,
    one page as long as the receipt."""
    cells = [c for p in pages for c in p]
    left = min(x for x, _, _, _ in cells)
    right = max(x + layouts.text_width(t, s) for x, _, t, s in cells)
    size = rng.choice([7, 7.5, 8])
    margin = 8
    scale = (THERMAL_WIDTH - 2 * margin) / max(right - left, 1)
    top = min(y for _, y, _, _ in cells)
    out = []
    for x, y, t, s in cells:
        fs = size * (1.3 if s > 12 else 1.0)
        nx = margin + (x - left) * min(scale, 1.0)
        # Keep a cell inside the roll: a long text moves left.
        nx = min(nx, max(margin, THERMAL_WIDTH - margin - layouts.text_width(t, fs)))
        out.append((nx, 16 + (y - top) * size / 9.5, t, fs))
    length = max(y for _, y, _, _ in out) + 30
    return [out], (THERMAL_WIDTH, length)


# ---- LibreOffice ----------------------------------------------------------------------------------

def soffice_pdf(path, out_dir, profile):
    subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--convert-to", "pdf",
                    "--outdir", out_dir, path], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=240)
    return os.path.join(out_dir, os.path.splitext(os.path.basename(path))[0] + ".pdf")


def rows_of(pages):
    """Rows of each page: cells with (almost) the same height on the page, left to right."""
    out = []
    for cells in pages:
        rows = []
        for x, y, t, s in sorted(cells, key=lambda c: (round(c[1], 1), c[0])):
            if rows and abs(rows[-1][0] - y) < 2:
                rows[-1][1].append((x, t, s))
            else:
                rows.append((y, [(x, t, s)]))
        out.append(rows)
    return out


def columns_of(pages):
    xs = sorted({round(x) for cells in pages for x, _, _, _ in cells})
    cols = []
    for x in xs:
        if not cols or x - cols[-1] > 1:
            cols.append(x)
    return cols


def column_index(cols, x):
    return min(range(len(cols)), key=lambda i: abs(cols[i] - x))


FODS_HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
{styles}
<style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm"
 fo:margin-top="1cm" fo:margin-bottom="1cm" fo:margin-left="1cm" fo:margin-right="1cm" style:scale-to-X="1" style:scale-to-Y="0"/>
 <style:header-style/><style:footer-style/></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Default" style:page-layout-name="pm1">
<style:header style:display="false"/><style:footer style:display="false"/></style:master-page></office:master-styles>
<office:body><office:spreadsheet><table:table table:name="명세">
"""


def typed_whole(pages):
    """Digits a paper form prints one to a box, typed whole in their first box's place, as a
    spreadsheet form holds an amount in one cell."""
    out = []
    for cells in pages:
        cells = sorted(cells, key=lambda c: (round(c[1], 1), c[0]))
        merged = []
        for x, y, t, s in cells:
            boxed = len(t) == 1 and (t.isdigit() or t == "-")
            if merged and boxed and merged[-1][4] and abs(merged[-1][1] - y) < 1 and x - merged[-1][5] < 14:
                px, py, pt, ps, _, _ = merged[-1]
                merged[-1] = (px, py, pt + t, ps, True, x)
            else:
                merged.append((x, y, t, s, boxed, x))
        out.append([(x, y, t, s) for x, y, t, s, _, _ in merged])
    return out


def calc_document(pages, font, rng):
    pages = typed_whole(pages)
    cols = columns_of(pages)
    styles = []
    printable = W - 2 * 28.35
    for i, x in enumerate(cols):
        # The last column reaches to the printable edge, so the sheet is one page wide.
        width = (cols[i + 1] - x) if i + 1 < len(cols) else printable - (x - cols[0]) - 4
        styles.append('<style:style style:name="co{}" style:family="table-column"><style:table-column-properties '
                      'style:column-width="{:.2f}pt"/></style:style>'.format(i, max(width, 12)))
    sizes = sorted({s for cells in pages for _, _, _, s in cells})
    for s in sizes:
        styles.append('<style:style style:name="ce{}" style:family="table-cell"><style:text-properties '
                      'fo:font-size="{}pt" style:font-name="{f}" style:font-name-asian="{f}" style:font-size-asian="{}pt"/>'
                      '</style:style>'.format(int(s * 10), s, s, f=font))
    styles.append('<style:style style:name="ro" style:family="table-row"><style:table-row-properties '
                  'style:row-height="{:.1f}pt" style:use-optimal-row-height="false"/></style:style>'.format(rng.choice([14, 15, 16])))
    styles.append('<style:style style:name="rb" style:family="table-row"><style:table-row-properties '
                  'fo:break-before="page"/></style:style>')
    body = "".join('<table:table-column table:style-name="co{}"/>'.format(i) for i in range(len(cols)))
    for p, rows in enumerate(rows_of(pages)):
        for r, (_, cells) in enumerate(rows):
            style = "rb" if p > 0 and r == 0 else "ro"
            slots = [None] * len(cols)
            for x, t, s in cells:
                i = column_index(cols, x)
                while i < len(cols) and slots[i] is not None:
                    i += 1
                if i < len(cols):
                    slots[i] = (t, s)
            body += '<table:table-row table:style-name="{}">'.format(style)
            for slot in slots:
                if slot is None:
                    body += "<table:table-cell/>"
                else:
                    body += '<table:table-cell table:style-name="ce{}" office:value-type="string"><text:p>{}</text:p></table:table-cell>'.format(
                        int(slot[1] * 10), escape(slot[0]))
            body += "</table:table-row>"
    return FODS_HEAD.format(styles="\n".join(styles)) + body + "</table:table></office:spreadsheet></office:body></office:document>"


FODT_HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
{styles}
<style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm"
 fo:margin-top="1.5cm" fo:margin-bottom="1.5cm" fo:margin-left="1.2cm" fo:margin-right="1.2cm"/></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
<office:body><office:text>
"""


def writer_document(pages, font, rng):
    cols = columns_of(pages)
    left = cols[0] if cols else 0
    stops = "".join('<style:tab-stop style:position="{:.2f}pt"/>'.format(x - left) for x in cols[1:])
    styles = []
    sizes = sorted({s for cells in pages for _, _, _, s in cells})
    for s in sizes:
        for brk in (False, True):
            styles.append(
                '<style:style style:name="P{}{}" style:family="paragraph"><style:paragraph-properties fo:margin-top="0pt" '
                'fo:margin-bottom="{:.1f}pt"{}><style:tab-stops>{}</style:tab-stops></style:paragraph-properties>'
                '<style:text-properties fo:font-size="{}pt" style:font-name="{f}" style:font-name-asian="{f}" '
                'style:font-size-asian="{}pt"/></style:style>'.format(
                    int(s * 10), "b" if brk else "", s * rng.choice([0.5, 0.7, 0.9]),
                    ' fo:break-before="page"' if brk else "", stops, s, s, f=font))
    body = ""
    for p, rows in enumerate(rows_of(pages)):
        for r, (_, cells) in enumerate(rows):
            size = max(s for _, _, s in cells)
            style = "P{}{}".format(int(size * 10), "b" if p > 0 and r == 0 else "")
            line = ""
            at = 0
            for x, t, _ in cells:
                i = column_index(cols, x)
                line += "<text:tab/>" * max(i - at, 1 if line else 0)
                line += escape(t)
                at = i
            body += '<text:p text:style-name="{}">{}</text:p>'.format(style, line)
    return FODT_HEAD.format(styles="\n".join(styles)) + body + "</office:text></office:body></office:document>"


def html_document(pages, font, rng):
    """Each page a table of the sheet's columns, rows in order; a cell spans the empty columns up
    to the next cell, as an author writes a wide name, and wraps inside its span if it is wider."""
    cols = columns_of(pages)
    left = cols[0] if cols else 0
    printable = W - 2 * 36
    widths = [(cols[i + 1] - x) if i + 1 < len(cols) else printable - (x - left) for i, x in enumerate(cols)]
    pad = rng.choice([1, 2, 3])
    css = ("@page {{ size: A4; margin: 36pt; }} body {{ font-family: '{f}'; margin: 0; }} "
           "table {{ border-collapse: collapse; table-layout: fixed; width: {w:.1f}pt; }} "
           "td {{ padding: {p}pt 1pt; vertical-align: top; }} .brk {{ page-break-before: always; }}").format(
               f=font, w=printable, p=pad)
    body = ""
    for p, rows in enumerate(rows_of(pages)):
        body += '<table class="{}"><colgroup>{}</colgroup>'.format(
            "brk" if p else "", "".join('<col style="width:{:.1f}pt">'.format(max(w, 4)) for w in widths))
        for _, cells in rows:
            slots = {}
            for x, t, s in cells:
                i = column_index(cols, x)
                while i in slots:
                    i += 1
                slots[i] = (t, s)
            body += "<tr>"
            at = 0
            starts = sorted(slots)
            for k, i in enumerate(starts):
                if i > at:
                    body += '<td colspan="{}"></td>'.format(i - at)
                end = starts[k + 1] if k + 1 < len(starts) else len(cols)
                t, s = slots[i]
                body += '<td colspan="{}" style="font-size:{}pt">{}</td>'.format(max(end - i, 1), s, escape(t))
                at = end
            body += "</tr>"
        body += "</table>"
    return '<!DOCTYPE html><html lang="ko"><head><meta charset="utf-8"><style>{}</style></head><body>{}</body></html>'.format(
        css, body)


def weasy_pdf(html):
    import weasyprint
    return weasyprint.HTML(string=html).write_pdf()


# ---- pictures --------------------------------------------------------------------------------------

def pdf_pictures(pdf_bytes, dpi, work):
    src = os.path.join(work, "doc.pdf")
    with open(src, "wb") as f:
        f.write(pdf_bytes)
    subprocess.run(["pdftoppm", "-r", str(dpi), "-png", src, os.path.join(work, "pg")], check=True)
    from PIL import Image
    names = sorted(n for n in os.listdir(work) if n.startswith("pg") and n.endswith(".png"))
    return [Image.open(os.path.join(work, n)).convert("RGB") for n in names]


def noise(img, rng, amount):
    from PIL import Image
    import random as _r
    w, h = img.size
    px = img.load()
    r = _r.Random(rng.random())
    for _ in range(int(w * h * amount)):
        x, y = r.randrange(w), r.randrange(h)
        v = r.choice([0, 255]) if amount > 0.002 else r.randrange(120, 256)
        px[x, y] = (v, v, v) if isinstance(px[x, y], tuple) else v
    return img


def scan_step(img, rng):
    from PIL import ImageEnhance, ImageFilter
    g = img.convert("L")
    g = g.rotate(rng.uniform(-1.5, 1.5), expand=True, fillcolor=255, resample=3)
    g = ImageEnhance.Contrast(g).enhance(rng.uniform(0.85, 1.15))
    g = g.filter(ImageFilter.GaussianBlur(rng.uniform(0.3, 0.7)))
    return noise(g, rng, 0.0008).convert("RGB"), "jpg"


def fax_step(img, rng):
    from PIL import Image
    g = img.convert("L")
    w, h = g.size
    g = g.resize((w, h // 2)).resize((w, h))  # a fax's coarse lines
    g = g.rotate(rng.uniform(-0.8, 0.8), expand=True, fillcolor=255, resample=3)
    g = g.point(lambda v: 255 if v > rng.choice([150, 170, 190]) else 0, "1")
    return noise(g.convert("L"), rng, 0.003).convert("1"), "png"


def photo_step(img, rng):
    from PIL import Image, ImageDraw, ImageFilter
    w, h = img.size
    bw, bh = int(w * 1.25), int(h * 1.2)
    base = rng.choice([(70, 52, 40), (110, 110, 115), (150, 120, 90), (40, 40, 45)])
    bg = Image.new("RGB", (bw, bh), base)
    d = ImageDraw.Draw(bg)
    for i in range(0, bh, 6):  # a table's grain
        v = rng.randint(-12, 12)
        d.line([(0, i), (bw, i + rng.randint(-20, 20))], fill=tuple(max(0, min(255, c + v)) for c in base), width=3)
    paper = img.rotate(rng.uniform(-6, 6), expand=True, fillcolor=base, resample=3)
    bg.paste(paper, ((bw - paper.width) // 2, (bh - paper.height) // 2))
    # A shadow across the sheet and light falling off to one side.
    shade = Image.new("L", (bw, bh), 0)
    sd = ImageDraw.Draw(shade)
    x0 = rng.randint(0, bw)
    sd.polygon([(x0, 0), (x0 + bw // 3, 0), (x0 + bw // 5, bh), (x0 - bw // 6, bh)], fill=rng.randint(30, 70))
    for i in range(bw):
        sd.line([(i, 0), (i, bh)], fill=min(255, shade.getpixel((i, 0)) + int(40 * i / bw)))
    dark = Image.new("RGB", (bw, bh), (0, 0, 0))
    bg = Image.composite(dark, bg, shade)
    # A phone's perspective: the top edge a little narrower.
    k = rng.uniform(0.01, 0.04)
    bg = bg.transform((bw, bh), Image.Transform.QUAD, (int(bw * k), 0, 0, bh, bw, bh, bw - int(bw * k), 0), resample=3)
    bg = bg.filter(ImageFilter.GaussianBlur(rng.uniform(0.6, 1.1)))
    return noise(bg, rng, 0.0005), "jpg"


STEPS = {"scan": (scan_step, 200), "fax": (fax_step, 200), "photo": (photo_step, 170)}


def save_pictures(pictures, kind, path_stem, rng):
    """One picture: a file of its own; several: an image-only PDF, as a scanner writes them."""
    if len(pictures) == 1:
        path = path_stem + "." + kind
        pictures[0].save(path, quality=rng.randint(72, 90)) if kind == "jpg" else pictures[0].save(path)
        return path, 1
    path = path_stem + ".pdf"
    first = pictures[0].convert("RGB") if pictures[0].mode == "1" else pictures[0]
    rest = [p.convert("RGB") if p.mode == "1" else p for p in pictures[1:]]
    first.save(path, save_all=True, append_images=rest, resolution=150)
    return path, len(pictures)


# ---- producing -------------------------------------------------------------------------------------

def produce_pdf(producer, sheet, kind, rng, work):
    pages = [p for p in sheet.pages if p]
    rotate = getattr(sheet, "rotate", 0)
    if producer == "reportlab-cid":
        name = rng.choice(CID_FONTS)
        return draw_reportlab(pages, name, cid_font(name), rotate=rotate)
    if producer == "reportlab-ttf":
        name, register = ttf_font(rng.choice(TTF_FONTS))
        return draw_reportlab(pages, name, register, rotate=rotate)
    if producer == "thermal":
        if kind not in THERMAL_KINDS or len(pages) != 1:
            return None
        roll, size = thermal_pages(pages, rng)
        name = "HYGothic-Medium"
        return draw_reportlab(roll, name, cid_font(name), page_size=size)
    if producer in ("calc", "writer"):
        font = rng.choice(["NanumGothic", "NanumMyeongjo", "UnDotum", "Noto Sans CJK KR"])
        src = os.path.join(work, "doc." + ("fods" if producer == "calc" else "fodt"))
        with open(src, "w", encoding="utf-8") as f:
            f.write(calc_document(pages, font, rng) if producer == "calc" else writer_document(pages, font, rng))
        pdf = soffice_pdf(src, work, os.path.join(work, "profile"))
        with open(pdf, "rb") as f:
            return f.read()
    if producer == "html":
        font = rng.choice(["NanumGothic", "NanumMyeongjo", "UnDotum", "Noto Sans CJK KR"])
        return weasy_pdf(html_document(pages, font, rng))
    raise ValueError(producer)


def page_count(path):
    info = subprocess.run(["pdfinfo", path], check=True, capture_output=True, text=True).stdout
    return int(next(l.split()[-1] for l in info.splitlines() if l.startswith("Pages:")))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--out", required=True)
    ap.add_argument("--producer", action="append", required=True)
    ap.add_argument("--per-family", type=int, default=1)
    ap.add_argument("--family", action="append")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    # The generator's own pictures are its families drawn another way; pictures here come from the
    # producers' pages.
    families = args.family or [f for f in layouts.FAMILIES if not f.startswith(("photo_", "scan_"))]
    docs = []
    for producer in args.producer:
        step, base = producer.split(":", 1) if ":" in producer else (None, producer)
        for name in families:
            for n in range(args.per_family):
                rng = random.Random("{}:{}:{}:{}".format(args.seed, producer, name, n))
                kind, sheet, fields, _ = layouts.make_document(name, rng)
                with tempfile.TemporaryDirectory() as work:
                    pdf = produce_pdf(base, sheet, kind, rng, work)
                    if pdf is None:
                        continue
                    stem = "{}_{}_{}".format(producer.replace(":", "-"), name, n)
                    if step is None:
                        file = stem + ".pdf"
                        with open(os.path.join(args.out, file), "wb") as f:
                            f.write(pdf)
                        pages = page_count(os.path.join(args.out, file))
                    else:
                        fn, dpi = STEPS[step]
                        pictures = []
                        for img in pdf_pictures(pdf, dpi, work):
                            pic, ext = fn(img, rng)
                            pictures.append(pic)
                        path, pages = save_pictures(pictures, ext, os.path.join(args.out, stem), rng)
                        file = os.path.basename(path)
                docs.append({"file": file, "family": name, "producer": producer, "kind": kind, "pages": pages,
                             "fields": fields})
    with open(os.path.join(args.out, "truth.json"), "w", encoding="utf-8") as f:
        json.dump({"seed": args.seed, "documents": docs}, f, ensure_ascii=False, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
