/*
 * Wraps a pugixml document parsed from a memory buffer with a movable current node and a fixed
 * stack of saved nodes. OpenFromMemory must come first: it clears the current node and the stack,
 * and only a successful parse sets loaded_. Every navigation call checks loaded_ through
 * RequireLoaded or RequireNode. GoRoot then sets the current node that GoFirstChild, HasChildren,
 * GetNodeData and SaveNode need.
 */
#include "XMLBrowser.h"

#include <cstdio>
#include <cstring>

#include "common/text_exception.h"

void XMLBrowser::Fail(const char* what, int line) const {
  // A document from memory has no file to name.
  const char* detail = "";
  // snprintf cuts a longer message to 511 characters and still ends it with a terminator.
  char text[512];
  std::snprintf(text, sizeof text, "XML_Browser_ERR: %s(%s) %s (%d)", what, detail,
                "XMLBrowser.cpp", line);
  throw TextException(text);
}

void XMLBrowser::RequireLoaded(int line) const {
  if (!loaded_) Fail("XML file not loaded", line);
}

void XMLBrowser::RequireNode(int line) const {
  RequireLoaded(line);
  if (!current_) Fail("Node not defined", line);
}

void XMLBrowser::OpenFromMemory(const void* data, size_t size) {
  // Reset before parsing, so nodes of an earlier document are never used after a reload, and after
  // a failed parse every call fails as not loaded.
  loaded_ = false;
  current_ = pugi::xml_node();
  saved_count_ = 0;
  const pugi::xml_parse_result result =
      document_.load_buffer(data, size, pugi::parse_default, pugi::encoding_auto);
  if (!result) Fail("XMLBrowser::OpenFromMemory failed", __LINE__);
  loaded_ = true;
}

bool XMLBrowser::GoRoot() {
  RequireLoaded(__LINE__);
  current_ = document_;
  return static_cast<bool>(current_);
}

bool XMLBrowser::GoFirstChild() {
  RequireNode(__LINE__);
  const pugi::xml_node child = current_.first_child();
  if (!child) return false;
  current_ = child;
  return true;
}

bool XMLBrowser::HasChildren() const {
  RequireNode(__LINE__);
  return static_cast<bool>(current_.first_child());
}

bool XMLBrowser::GetNodeData(const char* name, std::string& text) {
  RequireNode(__LINE__);
  if (name == nullptr) return false;
  pugi::xpath_node_set selected;
  try {
    selected = current_.select_nodes(name);
  } catch (const pugi::xpath_exception&) {
    return false;  // not an expression: it selects nothing
  }
  for (const pugi::xpath_node& found : selected) {
    const pugi::xml_node node = found.node();
    // Only a selected element whose own name equals the expression text counts, so a plain name
    // such as "Gain" yields the first child element named Gain in the set.
    if (node && std::strcmp(node.name(), name) == 0) {
      // A null first child gives pugixml's empty value, so an element without children yields an
      // empty string and still returns true.
      text = node.first_child().value();
      return true;
    }
  }
  return false;
}

bool XMLBrowser::SaveNode() {
  RequireNode(__LINE__);
  // A full stack refuses the save rather than overwriting an entry.
  if (saved_count_ == kSavedNodesMax) return false;
  saved_[saved_count_++] = current_;
  return true;
}

bool XMLBrowser::RestoreNode() {
  RequireLoaded(__LINE__);
  if (saved_count_ == 0) return false;
  current_ = saved_[--saved_count_];
  return true;
}
