/*
 * Checks XMLBrowser's error text, that a failed load unloads, navigation through a UTF-16 document
 * and the save/restore stack, all through OpenFromMemory on in-memory text. Every test builds its
 * own browser. Raised turns a TextException into its message so that expected failures can be
 * compared as strings. Navigation always starts with GoRoot then GoFirstChild, and GetNodeData
 * reads only element children of the current node.
 */
#include "XML/parse/browser/XMLBrowser.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

#include "common/text_exception.h"

namespace {

// The text of the TextException `call` raises; "" when it raises none.
std::string Raised(const std::function<void()>& call) {
  // Only TextException is caught, so any other exception leaves the call and fails the test.
  try {
    call();
  } catch (const TextException& e) {
    return e.what();
  }
  // An empty result is how a caller tells "no TextException" apart from any raised message.
  return "";
}

void Open(XMLBrowser& browser, const std::string& xml) {
  browser.OpenFromMemory(xml.data(), xml.size());
}

TEST(XMLBrowser, ErrorsNameTheFailureTheSourceAndItsLine) {
  // Group 1 is the text between the prefix and "()", followed by the source name and a line
  // number; for example "XML_Browser_ERR: Node not defined() XMLBrowser.cpp (42)" captures "Node
  // not defined".
  const std::regex format(R"(XML_Browser_ERR: (.*)\(\) XMLBrowser\.cpp \(\d+\))");
  XMLBrowser browser;
  std::string text;
  // The cases share one browser and run in order, so the first three see nothing loaded, and the
  // last loads its own document before navigating.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { browser.GoRoot(); }, "XML file not loaded"},
      {[&] { browser.GoFirstChild(); }, "XML file not loaded"},
      {[&] { browser.GetNodeData("a", text); }, "XML file not loaded"},
      {[&] { Open(browser, "<a><b></a>"); }, "XMLBrowser::OpenFromMemory failed"},
      // Loaded, but no node chosen yet.
      {[&] {
         Open(browser, "<a/>");
         browser.GoFirstChild();
       },
       "Node not defined"},
  };
  // When a call raises nothing, error is "" and the regex cannot match, so the ASSERT stops the
  // test.
  for (const auto& [call, what] : cases) {
    std::smatch match;
    const std::string error = Raised(call);
    ASSERT_TRUE(std::regex_match(error, match, format)) << error;
    EXPECT_EQ(match[1], what);
  }
}

TEST(XMLBrowser, FailedLoadLeavesNothingLoaded) {
  XMLBrowser browser;
  Open(browser, "<a><b>1</b></a>");
  EXPECT_TRUE(browser.IsLoaded());
  // A failed open after a good one must drop the earlier document, not keep it.
  EXPECT_NE(Raised([&] { Open(browser, "not xml <"); }), "");
  EXPECT_FALSE(browser.IsLoaded());
  EXPECT_NE(Raised([&] { browser.GoRoot(); }), "");
}

TEST(XMLBrowser, NavigatesFromTheDocumentToTheRootAndReadsChildText) {
  XMLBrowser browser;
  // UTF-16 with a byte order mark: the encoding is detected.
  const std::u16string wide = u"\ufeff<set><content_version>2.10</content_version></set>";
  // The size is in bytes, twice the char16_t count, since OpenFromMemory takes a byte buffer.
  browser.OpenFromMemory(wide.data(), wide.size() * sizeof(char16_t));
  ASSERT_TRUE(browser.GoRoot());
  ASSERT_TRUE(browser.GoFirstChild());  // the root element
  std::string text;
  ASSERT_TRUE(browser.GetNodeData("content_version", text));
  EXPECT_EQ(text, "2.10");
  // Only children are looked at, and only elements of that name.
  EXPECT_FALSE(browser.GetNodeData("set", text));
  // Path steps and malformed expressions give false rather than raising.
  EXPECT_FALSE(browser.GetNodeData("content_version/..", text));
  EXPECT_FALSE(browser.GetNodeData("not an expression (", text));
  ASSERT_TRUE(browser.GoFirstChild());  // content_version
  // The text node has no children, so the next GoFirstChild returns false instead of raising.
  ASSERT_TRUE(browser.GoFirstChild());  // its text
  EXPECT_FALSE(browser.HasChildren());
  EXPECT_FALSE(browser.GoFirstChild());
  EXPECT_TRUE(browser.GoRoot());
}

TEST(XMLBrowser, AttributeOfTheSameNameIsNoElement) {
  XMLBrowser browser;
  Open(browser, R"(<set content_version="1.00"><other>x</other></set>)");
  browser.GoRoot();
  browser.GoFirstChild();
  // The output string keeps its old value whenever GetNodeData returns false.
  std::string text = "unchanged";
  EXPECT_FALSE(browser.GetNodeData("content_version", text));
  EXPECT_EQ(text, "unchanged");
  EXPECT_FALSE(browser.GetNodeData("@content_version", text));
}

TEST(XMLBrowser, SavesUpToTenNodesAndRestoresTheLastSaved) {
  XMLBrowser browser;
  Open(browser, "<a><b><c>deep</c></b></a>");
  browser.GoRoot();
  browser.GoFirstChild();
  // Every save pushes the same node a, and the save after kSavedNodesMax fails.
  for (size_t i = 0; i < XMLBrowser::kSavedNodesMax; ++i) EXPECT_TRUE(browser.SaveNode()) << i;
  EXPECT_FALSE(browser.SaveNode());
  browser.GoFirstChild();  // b
  std::string text;
  EXPECT_TRUE(browser.GetNodeData("c", text));
  // RestoreNode pops the last save: one restore here plus kSavedNodesMax - 1 below empties the
  // stack, so the next one fails.
  EXPECT_TRUE(browser.RestoreNode());  // back at a
  EXPECT_FALSE(browser.GetNodeData("c", text));
  EXPECT_TRUE(browser.GetNodeData("b", text));
  for (size_t i = 1; i < XMLBrowser::kSavedNodesMax; ++i) EXPECT_TRUE(browser.RestoreNode());
  EXPECT_FALSE(browser.RestoreNode());
}

}  // namespace
