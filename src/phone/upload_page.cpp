#include "phone/phone.hpp"

namespace velmora::phone {

namespace {

// The page the phone opens: style and script inline, nothing fetched from elsewhere.
constexpr std::string_view kUploadPage = R"html(<!doctype html>
<html lang="ko"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>영수증 보내기</title>
<style>
body{margin:0;font-family:system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans KR",sans-serif;background:#f3f5f9;color:#0f172a}
main{max-width:360px;margin:0 auto;padding:20px 16px}
h1{font-size:24px;margin:8px 0}
.sub{margin:0;color:#475569;font-size:14px}
.tips{background:#fff;border-radius:14px;padding:12px 14px;margin:16px 0;font-size:14px}
.tips b{display:block;margin-bottom:4px}
label.btn{display:block;text-align:center;color:#fff;font-weight:bold;font-size:21px;padding:20px;border-radius:20px;margin:12px 0;cursor:pointer}
label.btn input{display:none}
#cam{background:#4f46e5}#pick{background:#0f766e}
#progress{min-height:20px;font-size:14px;color:#475569}
ul{list-style:none;padding:0;margin:8px 0}
li{background:#fff;border-radius:12px;padding:10px 12px;margin:8px 0;font-size:15px;word-break:break-all}
.ok{color:#047857}.bad{color:#be123c}.warn{color:#b45309}
.tip{color:#b45309;font-size:13px;margin-top:4px}
</style></head><body><main>
<h1>영수증 보내기</h1>
<p class="sub">보내면 바로 PC 장부에 들어가요.</p>
<p class="sub">이 와이파이 안에서만 PC 로 갑니다.</p>
<div class="tips"><b>잘 찍는 법</b>① 영수증을 평평하게 펴고 화면에 꽉 차게<br>② 밝은 곳에서, 그림자·빛 반사 없이<br>③ 흔들리지 않게 잠깐 멈췄다가 찍기</div>
<label class="btn" id="cam">📷 영수증 찍기<input type="file" accept="image/*" capture="environment" multiple></label>
<label class="btn" id="pick">🖼 사진·PDF 불러오기<input type="file" accept="image/*,application/pdf,.pdf" multiple></label>
<div id="progress"></div>
<ul id="list"></ul>
</main><script>
"use strict";
const base = location.pathname.replace(/\/$/, "");
const progress = document.getElementById("progress");
const list = document.getElementById("list");
const closedText = "✗ PC 창구가 닫혀 있어요. PC 에서 Velmora 장부의 [휴대폰으로 찍기]를 열고 QR 을 다시 찍어 주세요";
function isPdf(f) { return f.type === "application/pdf" || /\.pdf$/i.test(f.name); }
function limit(p, ms) { return Promise.race([p, new Promise((_, no) => setTimeout(() => no(new Error("timeout")), ms))]); }
function loadImage(file) {
  return new Promise((yes, no) => {
    const url = URL.createObjectURL(file);
    const img = new Image();
    img.onload = () => { URL.revokeObjectURL(url); yes(img); };
    img.onerror = () => { URL.revokeObjectURL(url); no(new Error("image")); };
    img.src = url;
  });
}
function greyPixels(img, w, h) {
  const c = document.createElement("canvas");
  c.width = w; c.height = h;
  const g = c.getContext("2d");
  g.drawImage(img, 0, 0, w, h);
  const d = g.getImageData(0, 0, w, h).data;
  const out = new Float32Array(w * h);
  for (let i = 0; i < w * h; i++) out[i] = 0.299 * d[i * 4] + 0.587 * d[i * 4 + 1] + 0.114 * d[i * 4 + 2];
  return out;
}
async function measure(file) {
  let sharp = 999, bright = 128;
  try {
    const img = await limit(loadImage(file), 8000);
    try {
      const s = Math.min(1, 1000 / Math.max(img.naturalWidth, img.naturalHeight));
      const w = Math.max(3, Math.round(img.naturalWidth * s)), h = Math.max(3, Math.round(img.naturalHeight * s));
      const p = greyPixels(img, w, h);
      let n = 0, sum = 0, sq = 0;
      for (let y = 1; y < h - 1; y++) for (let x = 1; x < w - 1; x++) {
        const i = y * w + x;
        const l = p[i - 1] + p[i + 1] + p[i - w] + p[i + w] - 4 * p[i];
        n++; sum += l; sq += l * l;
      }
      if (n > 0) { const m = sum / n; sharp = sq / n - m * m; }
    } catch (e) { sharp = 999; }
    try {
      const p = greyPixels(img, 64, 64);
      let sum = 0;
      for (const v of p) sum += v;
      bright = sum / p.length;
    } catch (e) { bright = 128; }
  } catch (e) { /* unmeasured */ }
  if (sharp < 12) return "사진이 흐려요. 흔들리지 않게 다시 찍으면 더 정확해요";
  if (bright < 55) return "사진이 어두워요. 밝은 곳에서 다시 찍으면 더 정확해요";
  return "";
}
async function shrink(file) {
  try {
    return await limit((async () => {
      const img = await loadImage(file);
      const w = img.naturalWidth, h = img.naturalHeight;
      const s = Math.min(1, 2400 / Math.min(w, h), 8000 / Math.max(w, h));
      const c = document.createElement("canvas");
      c.width = Math.round(w * s); c.height = Math.round(h * s);
      c.getContext("2d").drawImage(img, 0, 0, c.width, c.height);
      const blob = await new Promise(yes => c.toBlob(yes, "image/jpeg", 0.92));
      if (!blob) throw new Error("encode");
      return blob;
    })(), 8000);
  } catch (e) { return file; }
}
async function ping() {
  try {
    const r = await limit(fetch(base + "/ping", { cache: "no-store" }), 5000);
    return r.ok;
  } catch (e) { return false; }
}
function show(li, text, cls, tip) {
  li.textContent = "";
  const line = document.createElement("div");
  line.className = cls; line.textContent = text;
  li.appendChild(line);
  if (tip) { const t = document.createElement("div"); t.className = "tip"; t.textContent = "💡 " + tip; li.appendChild(t); }
}
// Header values are Latin-1: the name goes as base64 of its UTF-8 bytes.
function nameHeader(name) {
  let bin = "";
  for (const b of new TextEncoder().encode(name)) bin += String.fromCharCode(b);
  return btoa(bin);
}
async function sendOne(file, li) {
  const pdf = isPdf(file);
  if (!(await ping())) { show(li, closedText, "bad", ""); return; }
  let localTip = "", body = file;
  if (!pdf) { localTip = await measure(file); body = await shrink(file); }
  const ctl = new AbortController();
  const timer = setTimeout(() => ctl.abort(), 120000);
  let r;
  try {
    r = await fetch(base + "/up", { method: "POST", body, signal: ctl.signal,
      headers: { "Content-Type": pdf ? "application/pdf" : "image/jpeg", "X-File-Name": nameHeader(file.name) } });
  } catch (e) {
    clearTimeout(timer);
    if (ctl.signal.aborted) show(li, "✗ PC 가 2분 동안 답하지 않아요. PC 의 [휴대폰으로 찍기] 창과 장부 화면을 확인해 주세요", "bad", "");
    else show(li, "✗ PC 에 연결하지 못했어요 (같은 와이파이인지, PC 의 [휴대폰으로 찍기] 창이 열려 있는지 확인)", "bad", "");
    return;
  }
  clearTimeout(timer);
  let j;
  try { j = await r.json(); } catch (e) { j = { ok: false, error: "PC 답을 읽지 못했어요" }; }
  const tip = j.tip || localTip;
  if (j.ok) {
    let text = (j.need_check ? "⚠ 확인 필요 · " : "✓ ") + (j.vendor || "거래처 미상");
    if (j.total !== null && j.total !== undefined) text += " · " + Number(j.total).toLocaleString() + "원";
    if (j.count > 1) text += " 외 " + (j.count - 1) + "건";
    show(li, text, j.need_check || tip ? "warn" : "ok", tip);
  } else {
    show(li, "✗ " + file.name + " — " + (j.error || "실패"), "bad", tip);
  }
}
async function sendAll(files) {
  for (let i = 0; i < files.length; i++) {
    const f = files[i];
    progress.textContent = files.length > 1 ? files.length + "개 중 " + (i + 1) + "개 보내는 중…" : "보내는 중…";
    const li = document.createElement("li");
    li.textContent = (isPdf(f) ? "📄 " : "") + f.name + " 보내는 중…";
    list.insertBefore(li, list.firstChild);
    await sendOne(f, li);
  }
  progress.textContent = files.length + "개 보냄";
}
for (const input of document.querySelectorAll("input[type=file]")) {
  input.addEventListener("change", async () => {
    const files = Array.from(input.files || []);
    input.value = "";
    if (files.length) await sendAll(files);
  });
}
</script></body></html>
)html";

}  // namespace

std::string_view upload_page_html() { return kUploadPage; }

}  // namespace velmora::phone
