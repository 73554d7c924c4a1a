#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into tests/fuzz/corpus/<target>/.

Pictures are built here byte by byte (PNG, BMP, GIF, TIFF) or converted with `vips` (JPEG, WebP),
small enough to decode in microseconds. Run it again after changing a seed; the files are committed.
Inputs that once crashed or hung a target are kept beside the seeds as "regression-*" files (this
script leaves them alone). The documents of hwp_docs are the samples of tests/fixtures/make_docs
(its output, after one byte that picks the format: 0 HWPX, 1 HWP 5).
"""
import json
import pathlib
import struct
import subprocess
import tempfile
import zipfile
import zlib

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE / "corpus"
ROOT = HERE.parent.parent

# The image target picks the file extension from the first byte (see image.cpp).
EXT_BYTE = {"jpg": 0, "png": 1, "gif": 2, "bmp": 3, "tif": 4, "webp": 5}


def png(width, height, color_type, rows, extra_chunks=()):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    head = struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head)
    for kind, data in extra_chunks:
        out += chunk(kind, data)
    return out + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def rgb_rows(width, height):
    return [b"".join(bytes((x * 40 % 256, y * 60 % 256, (x + y) * 20 % 256)) for x in range(width))
            for y in range(height)]


def bmp(width, height):
    row_size = (width * 3 + 3) & ~3
    pixels = b"".join(b"".join(bytes((x * 50 % 256, y * 70 % 256, 128)) for x in range(width)).ljust(row_size, b"\0")
                      for y in range(height))
    header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def gif(width, height):
    # Two-colour global table and one image of literal codes; the code width grows as a decoder's
    # table does (minimum code size 2: clear 4, end 5, first free entry 6).
    out = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80, 0, 0) + b"\x00\x00\x00\xff\xff\xff"
    out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
    codes = [4] + [(x + y) % 2 for y in range(height) for x in range(width)] + [5]
    bits = nbits = 0
    data = bytearray()
    size, next_code, first = 3, 6, True
    for code in codes:
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
        if code == 4:
            size, next_code, first = 3, 6, True
        elif code < 4:
            if first:
                first = False
            else:
                next_code += 1
                if next_code == 1 << size and size < 12:
                    size += 1
    if nbits:
        data.append(bits & 0xFF)
    return out + b"\x02" + bytes([len(data)]) + bytes(data) + b"\x00\x3b"


def tiff_block(orientation):
    # Little-endian TIFF header with one IFD holding the orientation tag.
    ifd = struct.pack("<H", 1) + struct.pack("<HHIHH", 0x0112, 3, 1, orientation, 0) + struct.pack("<I", 0)
    return b"II*\x00" + struct.pack("<I", 8) + ifd


def tiff(width, height):
    pixels = b"".join(bytes((x * 30 % 256, y * 50 % 256, 90)) for y in range(height) for x in range(width))
    entries = [
        (256, 3, 1, width), (257, 3, 1, height), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 2),
        (273, 4, 1, 0), (274, 3, 1, 6), (277, 3, 1, 3), (278, 3, 1, height), (279, 4, 1, len(pixels)),
    ]
    ifd_offset = 8
    data_offset = ifd_offset + 2 + 12 * len(entries) + 4
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 273:
            value = data_offset
        ifd += struct.pack("<HHI", tag, kind, count) + (struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
    return b"II*\x00" + struct.pack("<I", ifd_offset) + ifd + struct.pack("<I", 0) + pixels


def with_exif(jpeg, orientation):
    app1 = b"Exif\x00\x00" + tiff_block(orientation)
    return jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + jpeg[2:]


def vips_convert(png_bytes, suffix, options=""):
    with tempfile.TemporaryDirectory() as tmp:
        src = pathlib.Path(tmp) / "in.png"
        dst = pathlib.Path(tmp) / ("out" + suffix)
        src.write_bytes(png_bytes)
        subprocess.run(["vips", "copy", str(src), str(dst) + (f"[{options}]" if options else "")], check=True)
        return dst.read_bytes()


def hwp_record(tag, level, data):
    return struct.pack("<I", tag | (level << 10) | (len(data) << 20)) + data


def hwp_para(text, level, shape=0, table=False):
    units = text.encode("utf-16-le")
    if table:
        units += struct.pack("<8H", 11, 0x6C20, 0x7462, 0, 0, 0, 0, 11)
    units += b"\r\x00"
    header = struct.pack("<IIH", len(units) // 2, 0, shape) + bytes(12)
    return hwp_record(66, level, header) + hwp_record(67, level + 1, units)


def hwp_table_records():
    """Paragraph shapes (body text, outline level 1), a heading, and a 2 x 2 table with a caption and a
    header row."""
    shapes = hwp_record(25, 0, bytes(54)) + hwp_record(25, 0, struct.pack("<I", 1 << 23) + bytes(50))
    out = shapes + hwp_para("제목", 0, shape=1) + hwp_para("표 앞", 0, table=True)
    out += hwp_record(71, 1, struct.pack("<I", 0x74626C20) + bytes(42))
    out += hwp_record(72, 2, struct.pack("<HHI", 1, 0, 0) + bytes(14)) + hwp_para("캡션", 2)
    out += hwp_record(77, 2, struct.pack("<IHH", 0, 2, 2) + bytes(10) + struct.pack("<HHHH", 1, 1, 0, 0))
    for row in range(2):
        for col in range(2):
            cell = struct.pack("<HHI", 1, 0, (1 << 18) if row == 0 else 0)
            cell += struct.pack("<HHHH", col, row, 1, 1) + bytes(18)
            out += hwp_record(72, 2, cell) + hwp_para(f"셀{row}{col}|", 2)
    return out


HWPX_SEED = (
    '<hh:head><hh:paraPr id="1"><hh:heading type="OUTLINE" level="0"/></hh:paraPr></hh:head>'
    '<hs:sec><hp:p paraPrIDRef="1"><hp:run><hp:t>제목</hp:t></hp:run></hp:p>'
    '<hp:p paraPrIDRef="0"><hp:run><hp:t>본문<hp:tab/>끝</hp:t><hp:tbl rowCnt="2" colCnt="2">'
    '<hp:caption><hp:subList><hp:p><hp:run><hp:t>캡션</hp:t></hp:run></hp:p></hp:subList></hp:caption>'
    '<hp:tr><hp:tc header="1"><hp:subList><hp:p><hp:run><hp:t>가</hp:t></hp:run></hp:p></hp:subList>'
    '<hp:cellAddr colAddr="0" rowAddr="0"/><hp:cellSpan colSpan="2" rowSpan="1"/></hp:tc></hp:tr>'
    '<hp:tr><hp:tc><hp:subList><hp:p><hp:run><hp:t>나</hp:t></hp:run></hp:p></hp:subList>'
    '<hp:cellAddr colAddr="1" rowAddr="1"/></hp:tc></hp:tr></hp:tbl></hp:run></hp:p></hs:sec>'
)


XLSX_NS = ('xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
           'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
XLSX_PARTS = {
    "[Content_Types].xml": "<Types/>",
    "xl/workbook.xml": f'<workbook {XLSX_NS}><workbookPr date1904="1"/><sheets>'
                       '<sheet name="목록" sheetId="1" r:id="rId1"/></sheets></workbook>',
    "xl/_rels/workbook.xml.rels": '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                                  '<Relationship Id="rId1" Target="worksheets/sheet1.xml" Type="http://schemas.'
                                  'openxmlformats.org/officeDocument/2006/relationships/worksheet"/></Relationships>',
    "xl/styles.xml": '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="1">'
                     '<numFmt numFmtId="164" formatCode="yyyy&quot;년&quot; m&quot;월&quot;"/></numFmts>'
                     '<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/></cellXfs></styleSheet>',
    "xl/sharedStrings.xml": '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>승인번호</t></si>'
                            '<si><r><t>한빛</t></r><r><t>상사</t></r><rPh sb="0" eb="1"><t>x</t></rPh></si></sst>',
    "xl/worksheets/sheet1.xml": f'<worksheet {XLSX_NS}><sheetData>'
                                '<row r="2"><c r="A2" t="s"><v>0</v></c><c r="B2" t="inlineStr"><is><t>상호</t></is></c>'
                                '<c r="C2" t="str"><v>합계금액</v></c><c r="D2" t="inlineStr"><is><t>작성일자</t></is></c></row>'
                                '<row r="3"><c r="A3"><v>202401051</v></c><c r="B3" t="s"><v>1</v></c>'
                                '<c r="C3"><f>1+1</f><v>1100.5</v></c><c r="D3" s="1"><v>45000</v></c>'
                                '<c r="E3" t="b"><v>1</v></c><c r="F3" t="e"><v>#DIV/0!</v></c>'
                                '<c r="G3" t="d"><v>2024-01-05T00:00:00</v></c><c r="H3" s="2"><v>1.5</v></c></row>'
                                '</sheetData></worksheet>',
}
ODS_CONTENT = (
    '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>'
    '<table:table table:name="목록"><table:table-row table:number-rows-repeated="2">'
    '<table:table-cell table:number-columns-repeated="2"/>'
    '<table:table-cell office:value-type="string"><text:p>승인</text:p><text:p>번호</text:p></table:table-cell>'
    '<table:table-cell office:value-type="float" office:value="2.5" table:number-columns-repeated="3"/></table:table-row>'
    '<table:table-row><table:table-cell office:value-type="date" office:date-value="2024-01-05"/>'
    '<table:table-cell office:value-type="time" office:time-value="PT01H30M00S"/>'
    '<table:table-cell office:value-type="boolean" office:boolean-value="true"/>'
    '<table:table-cell office:value-type="percentage" office:value="0.5"/></table:table-row>'
    '</table:table></office:spreadsheet></office:body></office:document-content>'
)


def zip_bytes(parts, stored=()):
    """A ZIP of the parts in order with a fixed time stamp, so the seeds do not change between runs."""
    with tempfile.TemporaryFile() as f:
        with zipfile.ZipFile(f, "w") as z:
            for name, text in parts.items():
                info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
                info.compress_type = zipfile.ZIP_STORED if name in stored else zipfile.ZIP_DEFLATED
                z.writestr(info, text.encode())
        f.seek(0)
        return f.read()


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def main():
    small_rgb = png(5, 4, 2, rgb_rows(5, 4))
    pictures = {
        "rgb.png": small_rgb,
        "grey.png": png(4, 3, 0, [bytes(x * 60 for x in range(4)) for _ in range(3)]),
        "rgba.png": png(3, 3, 6, [bytes(v for x in range(3) for v in (x * 80, 40, 200, x * 120)) for _ in range(3)]),
        "exif.png": png(5, 4, 2, rgb_rows(5, 4), [(b"eXIf", tiff_block(6))]),
        "small.bmp": bmp(5, 3),
        "small.gif": gif(3, 2),
        "small.tif": tiff(4, 3),
    }
    jpeg = vips_convert(small_rgb, ".jpg")
    pictures["small.jpg"] = jpeg
    pictures["exif.jpg"] = with_exif(jpeg, 6)
    pictures["small.webp"] = vips_convert(small_rgb, ".webp")
    for name, data in pictures.items():
        ext = name.rsplit(".", 1)[1]
        write("image", name, bytes([EXT_BYTE[ext]]) + data)
        # The other extension on purpose: the signature must win over it.
        write("image", "wrong-ext-" + name, bytes([EXT_BYTE["png" if ext != "png" else "jpg"]]) + data)

    # Our own reduced-scale JPEG decoder: the first byte picks the scale and the shares (see
    # jpeg_reduced.cpp). A larger picture, so that the data spans several shares.
    scene = png(48, 40, 2, [bytes((x * 5 + y * 3 + c * 70 + (x * y) % 13 * 9) % 256 for x in range(48) for c in range(3))
                            for y in range(40)])
    for first, (name, options) in enumerate({
            "plain.jpg": "Q=90", "restart.jpg": "Q=90,restart-interval=1", "full-chroma.jpg": "Q=95,subsample-mode=off",
            "progressive.jpg": "Q=90,interlace"}.items()):
        write("jpeg_reduced", name, bytes([first * 4]) + vips_convert(scene, ".jpg", options))
    write("jpeg_reduced", "exif.jpg", bytes([7]) + pictures["exif.jpg"])

    write("exif", "jpeg", pictures["exif.jpg"])
    write("exif", "png", pictures["exif.png"])
    write("exif", "tiff-block", tiff_block(8))
    write("exif", "tiff", pictures["small.tif"])

    for card in ("isnet.yaml", "yolox_s.yaml"):  # the cards the repository ships
        write("model_card", card, (ROOT / "models" / card).read_bytes())
    write("model_card", "ocr.yaml", (
        "model_id: ocr_korean\nname: 글자 인식\ncategory: ocr\nfile: rec.onnx\ndet_file: det.onnx\n"
        "dict_file: keys.txt\ninput:\n  width: 320\n  height: 48\n  channels: 3\n  preprocess: ocr\n"
        "output:\n  type: sequence\n  num_classes: 6625\npostprocess:\n  type: ctc_decode\n"
        "  det_threshold: 0.3\n  box_threshold: 0.6\n  unclip_ratio: 1.5\n").encode())
    write("model_card", "classifier.yaml", (
        "model_id: cls\ncategory: classification\nfile: c.onnx\nlabels_file: labels.txt\n"
        "input:\n  width: 224\n  height: 224\n  channels: 3\n  preprocess: imagenet\n"
        "output:\n  type: probabilities\n  num_classes: 1000\npostprocess:\n  type: softmax\n").encode())

    write("settings", "full.json", json.dumps({
        "cpu_only": True, "storage_dir": "/home/kim/보관", "our_biz_no": "123-45-67891",
        "last_db": "/home/kim/장부.db", "phone_port": 8765, "phone_token": "abc"}, ensure_ascii=False, indent=2).encode())
    write("settings", "empty.json", b"{}")

    contract = json.loads((ROOT / "tests/fixtures/page_contract.json").read_text())
    names = list(contract["commands"])  # the table's order
    preset = {"id": "p", "group": "g", "label": "l", "width": 100, "height": 100, "mode": "crop",
              "maxKb": 0, "note": "", "fill": None}
    options = {"format": "jpg", "quality": 88, "fill": "white", "smart": True, "noCrop": False,
               "autoFit": True, "watermark": {"path": "/a.png", "position": "br", "scale": 0.2, "opacity": 0.5},
               "cutout": False, "cutoutBg": "white"}
    bodies = {
        "photo_preview": {"path": "/a.jpg", "preset": preset, "options": options},
        "photo_run": {"id": "r", "paths": ["/a"], "presets": [preset], "options": None, "out": None},
        "count_export": {"cams": [["a", "카메라"]], "from": "2026-01-01", "to": "2026-01-31", "out": "/o.xlsx"},
        "batch_start": {"jobId": "j", "items": [{"path": "/a.pdf"}], "saveDb": True},
        "register_user_model_cmd": {"modelPath": "/m.onnx", "category": "classification", "modelId": None,
                                    "width": 224, "height": None, "channels": 3},
        "delete_document_db": {"id": 7},
        "set_storage_dir": {"path": None},
    }
    for name, body in bodies.items():
        write("command_args", name, bytes([names.index(name)]) + json.dumps(body, ensure_ascii=False).encode())

    # The structure target: the first byte picks HWP 5 records (even) or HWPX markup (odd).
    write("hwp_structure", "records.bin", b"\x00" + hwp_table_records())
    write("hwp_structure", "section.xml", b"\x01" + HWPX_SEED.encode())

    # The sheet target: the first byte picks the opening (0 by content, 1 XLSX, 2 ODS, 3 XLS). The
    # XLS seeds are the committed workbooks of the sheet tests (xlwt's, and a damaged one).
    xlsx = zip_bytes(XLSX_PARTS)
    ods = zip_bytes({"mimetype": "application/vnd.oasis.opendocument.spreadsheet", "content.xml": ODS_CONTENT},
                    stored={"mimetype"})
    write("sheets", "book.xlsx", b"\x01" + xlsx)
    write("sheets", "sniffed.xlsx", b"\x00" + xlsx)
    write("sheets", "book.ods", b"\x02" + ods)
    write("sheets", "sniffed.ods", b"\x00" + ods)
    sheets = ROOT / "tests" / "fixtures" / "sheets"
    write("sheets", "book.xls", b"\x03" + (sheets / "table.xls").read_bytes())
    write("sheets", "sniffed.xls", b"\x00" + (sheets / "hometax_list.xls").read_bytes())
    write("sheets", "damaged.xls", b"\x03" + (sheets / "freexl_crash.xls").read_bytes())

    # Text files in each encoding the reader tells apart.
    text = "  첫 줄 한글 \t\r\n\r\n둘째 줄 ABC\n"
    write("text_file", "utf8.txt", text.encode())
    write("text_file", "utf8-bom.txt", b"\xef\xbb\xbf" + text.encode() + b"\xff")
    write("text_file", "utf16le.txt", b"\xff\xfe" + text.encode("utf-16-le") + b"\x00\xd8")
    write("text_file", "utf16be.txt", b"\xfe\xff" + text.encode("utf-16-be"))
    write("text_file", "cp949.txt", text.encode("cp949") + b"\xc7\xff\xc7")


if __name__ == "__main__":
    main()
