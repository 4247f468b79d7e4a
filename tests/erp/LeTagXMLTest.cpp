/*
 * Checks erp::LeTagXML against a table of cases. It must return the text of the first element
 * whose name matches exactly, allowing attributes, a namespace prefix and a blank before the
 * bracket. Matches inside comments, CDATA sections and processing instructions are skipped. An
 * empty result comes from malformed input or a tag that lacks its bracket.
 */
#include "erp/LeTagXML.h"

#include <gtest/gtest.h>

namespace norva::erp {
namespace {

TEST(LeTagXML, ReadsTheTextOfTheFirstElementOfThatName) {
  struct Case {
    const char* name;
    const char* xml;
    const char* tag;
    const char* expected;
  };
  // The content comes back raw: blanks are kept and entities are not resolved. A prefixed element
  // ends only at an end tag with the same prefix. A self-closing first match gives an empty text,
  // not the next element's.
  const Case cases[] = {
      {"plain", "<ide><nNF>123</nNF><serie>1</serie></ide>", "<nNF", "123"},
      {"serie", "<ide><nNF>123</nNF><serie>1</serie></ide>", "<serie", "1"},
      {"attributes", "<nNF a=\"1\" b='x>y'>123</nNF>", "<nNF", "123"},
      {"a longer name is another element", "<nNFIni>429</nNFIni><nNFFin>431</nNFFin>", "<nNF", ""},
      {"a longer name before the element", "<nNFIni>5</nNFIni><nNF>7</nNF>", "<nNF", "7"},
      {"a namespace prefix", "<nfe:ide><nfe:nNF>312</nfe:nNF></nfe:ide>", "<nNF", "312"},
      {"a prefix closes with its own end tag", "<a:nNF>1</b:nNF>2</a:nNF>", "<nNF", "1</b:nNF>2"},
      {"a blank before the closing bracket", "<nNF >12</nNF >", "<nNF", "12"},
      {"end tag missing", "<nNF>123", "<nNF", ""},
      {"start tag missing", "<x>1</x></nNF>", "<nNF", ""},
      {"an end tag before the element", "</nNF><nNF>1</nNF>", "<nNF", "1"},
      {"empty element", "<nNF></nNF>", "<nNF", ""},
      {"self-closing element", "<nNF/><nNF>2</nNF>", "<nNF", ""},
      {"blanks kept, references unresolved", "<xNome> A &amp; B </xNome>", "<xNome", " A &amp; B "},
      {"case sensitive", "<NNF>1</NNF>", "<nNF", ""},
      {"inside a comment, a CDATA section, a processing instruction",
       "<!-- <nNF>1</nNF> --><![CDATA[<nNF>2</nNF>]]><?pi <nNF>3</nNF>?><nNF>4</nNF>", "<nNF", "4"},
      {"an unclosed comment", "<!-- <nNF>1</nNF>", "<nNF", ""},
      {"empty tag", "<nNF>1</nNF>", "", ""},
      {"a tag without its bracket", "<nNF>1</nNF>", "nNF", ""},
      {"the bracket alone", "<nNF>1</nNF>", "<", ""},
      {"tag at the very end", "abc<nNF", "<nNF", ""},
      {"start tag never closed", "<nNF a=\"1", "<nNF", ""},
      {"accented content", "<xNome>A\u00e7\u00e3o</xNome>", "<xNome", "A\u00e7\u00e3o"},
  };
  // Every case passes an empty third argument.
  for (const auto& c : cases) EXPECT_EQ(LeTagXML(c.xml, c.tag, ""), c.expected) << c.name;
}

}  // namespace
}  // namespace norva::erp
