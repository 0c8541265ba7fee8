#pragma once
// Navigation over one XML document held in memory: a current node that moves
// from the document down to children, a few saved positions, and the text of
// named child elements. Parsing is pugixml's. Failures are TextExceptions of the
// form "XML_Browser_ERR: <what>(<detail>) <source file> (<line>)".

#include <pugixml.hpp>

#include <cstddef>
#include <string>

class XMLBrowser {
 public:
  static constexpr size_t kSavedNodesMax = 10;

  // Parses `size` bytes with pugixml's default options, detecting the encoding;
  // raises "XMLBrowser::OpenFromMemory failed" when they are no XML document.
  void OpenFromMemory(const void* data, size_t size);
  bool IsLoaded() const { return loaded_; }

  // The current node becomes the document node; true when there is one.
  bool GoRoot();
  // The current node becomes its first child; false (and unchanged) without one.
  bool GoFirstChild();
  // Whether the current node has child nodes.
  bool HasChildren() const;
  // The text of the first child of the first element that the XPath expression
  // `name` selects below the current node and that is named `name`; false when
  // there is none.
  bool GetNodeData(const char* name, std::string& text);

  // Saves the current node (at most kSavedNodesMax), and goes back to the one
  // saved last; false when the stack is full or empty.
  bool SaveNode();
  bool RestoreNode();

 private:
  // Navigation needs a loaded document, and most of it a current node.
  void RequireLoaded(int line) const;
  void RequireNode(int line) const;
  [[noreturn]] void Fail(const char* what, int line) const;

  bool loaded_ = false;
  pugi::xml_document document_;
  pugi::xml_node current_;
  pugi::xml_node saved_[kSavedNodesMax];
  size_t saved_count_ = 0;
};
