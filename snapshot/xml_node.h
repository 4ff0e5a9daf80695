// TzeXMLNode: the system's small XML element tree with its writer and parser.
// Every XML text the system reads or writes (configuration file, snapshot,
// task list) goes through it, so its text syntax is a file and wire format.
// Elements have a name, a trimmed text and ordered children; no attributes,
// declarations, comments or character references besides five entities. Text
// is 8-bit Windows-1250, passed through unchanged. Not thread-safe: a tree is
// built, used and destroyed by one thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelmora {

enum class TTagKind { StartTag, EndTag, EmptyElementTag };

// Ending slash first: "/a/" is an empty-element tag named "/a".
TTagKind TagKind(std::string_view tag_text);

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

  void AddChild(TzeXMLNode* child);     // takes ownership
  void RemoveChild(TzeXMLNode* child);  // gives ownership back to the caller
  void Clear();                         // destroys the children, last first

  int ChildCount() const { return static_cast<int>(children_.size()); }
  TzeXMLNode* Child(int index) const;  // nullptr outside the range
  // First child at or after `start` whose name equals `name` ignoring case;
  // -1 when none.
  int IndexOfChild(std::string_view name, int start) const;
  TzeXMLNode* FindChild(std::string_view name, bool create_if_missing);

  std::string ToXML() const;
  // Rebuilds this (parentless) node from the text; raises Exception with
  // "Početak taga u tagu" or "Tag %s završava na tag %s" (Windows-1250).
  void ParseXML(std::string_view text);

 private:
  std::string name_;
  std::string text_;
  TzeXMLNode* parent_ = nullptr;
  std::vector<TzeXMLNode*> children_;  // owned
};

}  // namespace zelmora
