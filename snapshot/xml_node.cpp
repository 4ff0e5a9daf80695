#include "snapshot/xml_node.h"

#include <algorithm>
#include <utility>

#include "platform/cp1250.h"
#include "platform/exception.h"

namespace zelmora {

namespace {

constexpr const char kCrLf[] = "\r\n";

bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

// The five entities, in the order the writer tests them.
struct Entity {
  char byte;
  std::string_view text;
};
constexpr Entity kEntities[] = {
    {'<', "&lt;"}, {'>', "&gt;"}, {'&', "&amp;"}, {'\'', "&apos;"}, {'"', "&quot;"},
};
constexpr size_t kLongestEntity = 6;  // "&apos;", "&quot;"

void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    const Entity* entity = nullptr;
    for (const Entity& e : kEntities) {
      if (e.byte == c) {
        entity = &e;
        break;
      }
    }
    if (entity)
      out += entity->text;
    else
      out += c;
  }
}

// Replaces the five entities (ignoring letter case) by their bytes; anything
// else, including an ampersand that starts none of them, is copied.
std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The next semicolon is remembered, so that many ampersands without one do
  // not each search the rest of the text.
  size_t semicolon = text.find(';');
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '&') {
      out += c;
      continue;
    }
    if (semicolon != std::string_view::npos && semicolon < i) semicolon = text.find(';', i);
    if (semicolon == std::string_view::npos) {
      out += c;
      continue;
    }
    std::string_view candidate = text.substr(i, semicolon - i + 1);
    const Entity* match = nullptr;
    if (candidate.size() <= kLongestEntity) {
      for (const Entity& e : kEntities) {
        if (SameText(candidate, e.text)) {
          match = &e;
          break;
        }
      }
    }
    if (match) {
      out += match->byte;
      i = semicolon;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

TTagKind TagKind(std::string_view tag_text) {
  if (!tag_text.empty() && tag_text.back() == '/') return TTagKind::EmptyElementTag;
  if (!tag_text.empty() && tag_text.front() == '/') return TTagKind::EndTag;
  return TTagKind::StartTag;
}

TzeXMLNode::TzeXMLNode(TzeXMLNode* parent) : parent_(parent) {
  // A new node has no children, so none of AddChild's checks can fail; the
  // parser relies on this being O(1) at any depth.
  if (parent) parent->children_.push_back(this);
}

TzeXMLNode::~TzeXMLNode() {
  Clear();
  if (parent_) parent_->RemoveChild(this);
}

void TzeXMLNode::SetName(std::string_view name) { name_.assign(name.data(), name.size()); }

void TzeXMLNode::SetText(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  while (end > begin && IsTrimmed(text[end - 1])) --end;
  text_.assign(text.data() + begin, end - begin);
}

void TzeXMLNode::AppendText(std::string_view piece) {
  // Same result as SetText(text_ + piece), without copying the text gathered
  // so far: the stored text is already trimmed, so only an empty one can gain
  // leading bytes to drop, and only the new end can need trimming.
  if (text_.empty()) {
    while (!piece.empty() && IsTrimmed(piece.front())) piece.remove_prefix(1);
  }
  text_.append(piece.data(), piece.size());
  size_t end = text_.size();
  while (end > 0 && IsTrimmed(text_[end - 1])) --end;
  text_.resize(end);
}

void TzeXMLNode::AddChild(TzeXMLNode* child) {
  if (!child) return;
  // A node under itself would own itself; a node in two lists would be
  // destroyed twice.
  for (const TzeXMLNode* n = this; n; n = n->parent_) {
    if (n == child) throw Exception("Čvor ne može biti dijete samog sebe");
  }
  if (child->parent_) child->parent_->RemoveChild(child);
  children_.push_back(child);
  child->parent_ = this;
}

void TzeXMLNode::RemoveChild(TzeXMLNode* child) {
  if (!child || child->parent_ != this) return;
  // From the back: the usual child to leave is a recent one.
  auto it = std::find(children_.rbegin(), children_.rend(), child);
  if (it != children_.rend()) children_.erase(std::next(it).base());
  child->parent_ = nullptr;
}

void TzeXMLNode::Clear() {
  // Destroys the subtree without recursion, so that a deeply nested text from
  // outside cannot exhaust the stack. Each node is taken out of its list
  // before it is deleted, which leaves its destructor nothing to do.
  std::vector<TzeXMLNode*> pending;
  pending.swap(children_);
  while (!pending.empty()) {
    TzeXMLNode* node = pending.back();
    pending.pop_back();
    node->parent_ = nullptr;
    pending.insert(pending.end(), node->children_.begin(), node->children_.end());
    node->children_.clear();
    delete node;
  }
}

TzeXMLNode* TzeXMLNode::Child(int index) const {
  if (index < 0 || index >= ChildCount()) return nullptr;
  return children_[static_cast<size_t>(index)];
}

int TzeXMLNode::IndexOfChild(std::string_view name, int start) const {
  for (int i = std::max(start, 0); i < ChildCount(); ++i) {
    if (SameText(children_[static_cast<size_t>(i)]->name_, name)) return i;
  }
  return -1;
}

TzeXMLNode* TzeXMLNode::FindChild(std::string_view name, bool create_if_missing) {
  if (TzeXMLNode* found = Child(IndexOfChild(name, 0))) return found;
  if (!create_if_missing) return nullptr;
  auto* child = new TzeXMLNode(this);
  child->SetName(name);
  return child;
}

std::string TzeXMLNode::ToXML() const {
  // Walks the subtree with an explicit stack (deep trees must not exhaust the
  // call stack) and appends to one string, so writing is linear in the size.
  std::string out;
  struct Frame {
    const TzeXMLNode* node;
    size_t next_child;
  };
  std::vector<Frame> stack;
  auto open = [&out, &stack](const TzeXMLNode* node) {
    out += '<';
    out += node->name_;
    out += '>';
    AppendEscaped(out, node->text_);
    stack.push_back({node, 0});
  };
  open(this);
  while (!stack.empty()) {
    Frame& top = stack.back();
    const TzeXMLNode* node = top.node;
    if (top.next_child < node->children_.size()) {
      const TzeXMLNode* child = node->children_[top.next_child++];
      out += kCrLf;
      open(child);  // may move `top`; not used after this
      continue;
    }
    if (!node->children_.empty()) out += kCrLf;
    out += "</";
    out += node->name_;
    out += '>';
    stack.pop_back();
  }
  return out;
}

void TzeXMLNode::ParseXML(std::string_view text) {
  Clear();
  // The tree is rebuilt from the text alone: text left from an earlier use of
  // this node must not be prefixed to the parsed text.
  text_.clear();

  std::string buffer;
  bool in_tag = false;
  TzeXMLNode* current = nullptr;

  for (char c : text) {
    if (c == '<') {
      if (in_tag) throw Exception("Početak taga u tagu");
      if (!buffer.empty()) {
        // Text with no open element is dropped.
        if (current) current->AppendText(Unescape(buffer));
        buffer.clear();
      }
      in_tag = true;
    } else if (c == '>' && in_tag) {
      if (!buffer.empty()) {
        switch (TagKind(buffer)) {
          case TTagKind::EmptyElementTag: {
            std::string_view name(buffer.data(), buffer.size() - 1);
            if (!current) {
              SetName(name);
              current = this;
            } else {
              (new TzeXMLNode(current))->SetName(name);
            }
            break;
          }
          case TTagKind::EndTag:
            if (!current)
              throw Exception(Format("Zatvarajući tag %s bez otvorenog taga", {buffer}));
            if (std::string_view(buffer).substr(1) != current->name_)
              throw Exception(Format("Tag %s završava na tag %s", {current->name_, buffer}));
            // This node is the outermost element even if it has a parent of
            // its own; the walk never climbs above it.
            current = current == this ? nullptr : current->parent_;
            break;
          case TTagKind::StartTag:
            if (!current) {
              SetName(buffer);
              current = this;
            } else {
              auto* child = new TzeXMLNode(current);
              child->SetName(buffer);
              current = child;
            }
            break;
        }
        buffer.clear();
      }
      in_tag = false;
    } else {
      buffer += c;
    }
  }
}

}  // namespace zelmora
