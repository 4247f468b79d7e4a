#include "erp/LeTagXML.h"

#include <gtest/gtest.h>

namespace norva::erp {
namespace {

TEST(LeTagXML, ReadsThePlainTextOfTheFirstElement) {
  struct Case {
    const char* name;
    const char* xml;
    const char* tag;
    const char* expected;
  };
  const Case cases[] = {
      {"plain", "<ide><nNF>123</nNF><serie>1</serie></ide>", "<nNF", "123"},
      {"serie", "<ide><nNF>123</nNF><serie>1</serie></ide>", "<serie", "1"},
      {"attributes are not understood", "<nNF a=\"1\">123</nNF>", "<nNF", "a=\"1\">123"},
      {"a longer name also matches", "<nNFIni>5</nNFIni><nNF>7</nNF>", "<nNF", "ni>5"},
      {"end tag missing", "<nNF>123", "<nNF", ""},
      {"start tag missing", "<x>1</x></nNF>", "<nNF", ""},
      {"end before start", "</nNF><nNF>1", "<nNF", ""},
      {"empty element", "<nNF></nNF>", "<nNF", ""},
      {"blanks kept, references unresolved", "<xNome> A &amp; B </xNome>", "<xNome", " A &amp; B "},
      {"case sensitive", "<NNF>1</NNF>", "<nNF", ""},
      {"empty tag", "<nNF>1</nNF>", "", ""},
      {"tag at the very end", "abc<nNF", "<nNF", ""},
      {"accented content", "<xNome>Ação</xNome>", "<xNome", "Ação"},
  };
  for (const auto& c : cases) EXPECT_EQ(LeTagXML(c.xml, c.tag, ""), c.expected) << c.name;
}

}  // namespace
}  // namespace norva::erp
