// TzeXMLNode: the system's small XML element tree with its writer and parser.
// Every XML text the system reads or writes (configuration file, snapshot,
// task list) goes through it, so its text syntax is a file and wire format.
// Elements have a name, a trimmed text and ordered children; no attributes,
// declarations, comments or character references besides five entities. Text
// is 8-bit Windows-1250, passed through unchanged. Not thread-safe: a tree is
// built, used and destroyed by one thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xml_reader.h"

namespace zelmora {

class TzeXMLNode {
 public:
  // With a parent, the new node is appended as the parent's last child and is
  // owned by it (create children with `new TzeXMLNode(parent)`).
  explicit TzeXMLNode(TzeXMLNode* parent = nullptr);
  // Destroys all children, then leaves the parent's list.
  ~TzeXMLNode();
  TzeXMLNode(const TzeXMLNode&) = delete;
  TzeXMLNode& operator=(const TzeXMLNode&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& Text() const { return text_; }
  TzeXMLNode* Parent() const { return parent_; }

  void SetName(std::string_view name);  // stored unchanged
  void SetText(std::string_view text);  // bytes 0..32 trimmed from both ends

  // Takes ownership; a child still in another node's list leaves it first.
  // Raises Exception when the child is this node or one of its ancestors.
  void AddChild(TzeXMLNode* child);
  // Gives ownership back to the caller; does nothing for a node that is not
  // a child of this one.
  void RemoveChild(TzeXMLNode* child);
  void Clear();  // destroys the children, last first

  int ChildCount() const { return static_cast<int>(children_.size()); }
  TzeXMLNode* Child(int index) const;  // nullptr outside the range
  // First child at or after `start` whose name equals `name` ignoring case;
  // -1 when none.
  int IndexOfChild(std::string_view name, int start) const;
  TzeXMLNode* FindChild(std::string_view name, bool create_if_missing);

  // The node and its subtree: CR LF before every child and before the end
  // tag of an element with children, the text escaped, no indentation.
  std::string ToXML() const;
  // Rebuilds this node from the text: its children are destroyed and its
  // text emptied first; the outermost element names this node. Raises
  // EXMLParseError with "Početak taga u tagu", "Tag %s završava na tag %s" or, for
  // an end tag while no element is open, "Zatvarajući tag %s bez otvorenog
  // taga"; the nodes built until then stay in the tree. Linear in the text.
  void ParseXML(std::string_view text);

 private:
  friend class TzeXMLTreeBuilder;

  // Appends parsed text and trims the whole, without copying what is stored.
  void AppendText(std::string_view piece);

  std::string name_;
  std::string text_;
  TzeXMLNode* parent_ = nullptr;
  std::vector<TzeXMLNode*> children_;  // owned
};

// Appends `text` as ToXML writes an element's text: the five special
// characters as entities. For writers that stream a known shape of document
// without building a tree.
void AppendXMLEscaped(std::string& out, std::string_view text);

}  // namespace zelmora
