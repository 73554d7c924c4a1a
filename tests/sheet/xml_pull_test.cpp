// The streaming XML reader the sheet readers stand on: every document is read whole and one byte
// at a time, so that each tag, reference and CDATA section is also split across pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "sheet/xml_pull.hpp"

namespace velmora {
namespace {

using sheet::detail::XmlPull;

// The tokens as one line: "<name a=v>", "[text]", "</name>"; or the error text.
std::string tokens(const std::string& xml, std::size_t piece) {
  // The source lambda captures this by reference, so it is the read position that carries over
  // from one pull to the next.
  std::size_t at = 0;
  XmlPull pull(
      [&](char* out, std::size_t size) -> Result<std::size_t> {
        // The smallest of three limits wins: the room offered, the piece size, and what is left.
        // Once at reaches the end the count is 0, which is how the source says the input is over.
        const std::size_t n = std::min({size, piece, xml.size() - at});
        std::memcpy(out, xml.data() + at, n);
        at += n;
        return n;
      },
      "p.xml");
  std::string out;
  for (;;) {
    auto token = pull.next();
    // An error replaces the tokens gathered so far, so the damaged documents in the table compare
    // by message alone.
    if (!token) return token.error();
    switch (*token) {
      case XmlPull::Token::kOpen:
        out += "<" + std::string(pull.name());
        // Attributes are asked for by name, so they print in this list's order rather than the
        // document's, and one outside the list would not show in the output.
        for (const char* a : {"a", "b", "x:c"}) {
          if (auto v = pull.attribute(a)) out += " " + std::string(a) + "=" + std::string(*v);
        }
        out += ">";
        break;
      case XmlPull::Token::kClose:
        out += "</" + std::string(pull.name()) + ">";
        break;
      case XmlPull::Token::kText:
        out += "[" + std::string(pull.text()) + "]";
        break;
      case XmlPull::Token::kEnd:
        return out;
    }
  }
}

TEST(XmlPull, ReadsTheSameTokensInAnyPieces) {
  struct Case {
    const char* name;
    std::string xml;
    std::string expected;
  };
  // Expected strings show what the reader normalises. In the line-end case the attribute
  // "1\r\n2\t3\n4" reads as "1 2 3 4", with \r\n giving one space, while in text \r\n and a lone
  // \r each become \n. A self-closing <e/> yields an open and a close token, and references that
  // cannot be resolved stay as written.
  const std::vector<Case> cases = {
      {"declaration, comment, doctype and instruction passed over",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"x>\">]><!-- a > b --><r><?pi x?></r>", "<r></r>"},
      {"named and character references", "<r>a&amp;b&lt;&gt;&quot;&apos; &#233;&#xAC00;&#x1F600; &bogus; &#xZZ;</r>",
       "<r>[a&b<>\"' é가😀 &bogus; &#xZZ;]</r>"},
      {"CDATA kept as written, ']]' inside", "<r><![CDATA[<v>&amp;]]]]></r>", "<r>[<v>&amp;]]]</r>"},
      {"text around CDATA and elements comes in runs", "<r>a<![CDATA[b]]>c<e/>d</r>", "<r>[a][b][c]<e></e>[d]</r>"},
      {"whitespace-only text left out", "<r>\n  <e>  </e> \t</r>", "<r><e></e></r>"},
      {"line ends", "<r a=\"1\r\n2\t3\n4\">x\r\ny\rz</r>", "<r a=1 2 3 4>[x\ny\nz]</r>"},
      {"'>' and the other quote inside attribute values", "<r a='x>y' b=\"it's\" x:c = \"&lt;&#49;\"/>",
       "<r a=x>y b=it's x:c=<1></r>"},
      {"prefixed names and end tags with space", "<x:r><x:c>1</x:c ></x:r >", "<x:r><x:c>[1]</x:c></x:r>"},
      {"mismatched end tag", "<r><c></r>", "파일이 손상되었습니다: p.xml: Start-end tags mismatch"},
      {"unclosed element", "<r><c>", "파일이 손상되었습니다: p.xml: Start-end tags mismatch"},
      {"unterminated tag", "<r><c a=\"1>", "파일이 손상되었습니다: p.xml: Error parsing start element tag"},
      {"attribute without value", "<r a></r>", "파일이 손상되었습니다: p.xml: Error parsing attribute"},
      {"unterminated CDATA", "<r><![CDATA[x</r>", "파일이 손상되었습니다: p.xml: Error parsing CDATA section"},
      {"no element", "  <!-- -->", "파일이 손상되었습니다: p.xml: No document element found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A piece longer than the document leaves the reader's own buffer as the sole limit; the next
    // line then feeds single bytes, and both runs must agree.
    EXPECT_EQ(tokens(c.xml, c.xml.size() + 1), c.expected);
    EXPECT_EQ(tokens(c.xml, 1), c.expected);
  }
}

TEST(XmlPull, SourceFailureSpeaksBeforeDamage) {
  // Broken markup early, then the source gives up (as a part over its size limit does).
  const std::string xml = "<r><c></r>" + std::string(1000, ' ');
  std::size_t at = 0;
  XmlPull pull(
      [&](char* out, std::size_t size) -> Result<std::size_t> {
        // Two reads of 100 bytes succeed and the third fails. The mismatched end tag lies in the
        // first ten bytes, so it is already available when the source breaks, yet the source's
        // error is the one that must come out.
        if (at >= 200) return fail("too large");
        const std::size_t n = std::min<std::size_t>({size, 100, xml.size() - at});
        std::memcpy(out, xml.data() + at, n);
        at += n;
        return n;
      },
      "p.xml");
  // kOpen is just a starting value that lets the loop run; the loop ends at kEnd or at the first
  // error.
  Result<XmlPull::Token> token = XmlPull::Token::kOpen;
  while (token && *token != XmlPull::Token::kEnd) token = pull.next();
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error(), "too large");
}

}  // namespace
}  // namespace velmora
