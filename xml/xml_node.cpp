#include "xml/xml_node.h"

#include <algorithm>
#include <utility>

#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/exception.h"
#include "xml/xml_reader.h"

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

// Where the writer's output goes: a counter first, to size the text, then the
// text itself. One allocation of the final size spares a large document the
// copies and fresh pages of repeated growth.
class SizeSink {
 public:
  void Append(std::string_view s) { size_ += s.size(); }
  void Append(char) { ++size_; }
  size_t Size() const { return size_; }

 private:
  size_t size_ = 0;
};

class TextSink {
 public:
  explicit TextSink(std::string& out) : out_(out) {}
  void Append(std::string_view s) { out_.append(s.data(), s.size()); }
  void Append(char c) { out_.push_back(c); }

 private:
  std::string& out_;
};

template <class Sink>
void AppendEscaped(Sink& sink, std::string_view text) {
  static constexpr std::string_view kSpecial = "<>&'\"";
  size_t pos = 0;
  while (pos < text.size()) {
    size_t special = text.find_first_of(kSpecial, pos);
    if (special == std::string_view::npos) special = text.size();
    sink.Append(text.substr(pos, special - pos));
    if (special == text.size()) break;
    for (const Entity& e : kEntities) {
      if (e.byte == text[special]) {
        sink.Append(e.text);
        break;
      }
    }
    pos = special + 1;
  }
}

// Writes the subtree with an explicit stack, so that deep trees cannot exhaust
// the call stack: CR LF before every child and before the end tag of an
// element with children.
template <class Sink>
void WriteTree(const TzeXMLNode& root, Sink& sink) {
  struct Frame {
    const TzeXMLNode* node;
    int next_child;
  };
  std::vector<Frame> stack;
  auto open = [&sink, &stack](const TzeXMLNode* node) {
    sink.Append('<');
    sink.Append(node->Name());
    sink.Append('>');
    AppendEscaped(sink, node->Text());
    stack.push_back({node, 0});
  };
  open(&root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    const TzeXMLNode* node = top.node;
    if (top.next_child < node->ChildCount()) {
      const TzeXMLNode* child = node->Child(top.next_child++);
      sink.Append(kCrLf);
      open(child);  // may move `top`; not used after this
      continue;
    }
    if (node->ChildCount() > 0) sink.Append(kCrLf);
    sink.Append("</");
    sink.Append(node->Name());
    sink.Append('>');
    stack.pop_back();
  }
}

}  // namespace

std::string XMLDepthError(const TXMLBounds& bounds) {
  return Format("Dubina ugniježđenih tagova veća od %d"_cp1250,
                {static_cast<int64_t>(bounds.MaxDepth)});
}

std::string XMLNameLengthError(const TXMLBounds& bounds) {
  return Format("Ime taga dulje od %d bajtova", {static_cast<int64_t>(bounds.MaxNameLength)});
}

std::string XMLTextLengthError(const TXMLBounds& bounds, std::string_view element) {
  return Format("Tekst taga %s dulji od %d bajtova",
                {element, static_cast<int64_t>(bounds.MaxTextLength)});
}

TTagKind TagKind(std::string_view tag_text) {
  if (!tag_text.empty() && tag_text.back() == '/') return TTagKind::EmptyElementTag;
  if (!tag_text.empty() && tag_text.front() == '/') return TTagKind::EndTag;
  return TTagKind::StartTag;
}

std::string UnescapeXMLText(std::string_view text) {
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

void AppendTrimmedText(std::string& text, std::string_view piece) {
  // Same result as trimming text + piece, without copying the text gathered
  // so far: it is trimmed already, so only an empty one can gain leading
  // bytes to drop, and only the new end can need trimming.
  if (text.empty()) {
    while (!piece.empty() && IsTrimmed(piece.front())) piece.remove_prefix(1);
  }
  text.append(piece.data(), piece.size());
  size_t end = text.size();
  while (end > 0 && IsTrimmed(text[end - 1])) --end;
  text.resize(end);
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

void TzeXMLNode::AppendText(std::string_view piece) { AppendTrimmedText(text_, piece); }

void TzeXMLNode::AddChild(TzeXMLNode* child) {
  if (!child) return;
  // A node under itself would own itself; a node in two lists would be
  // destroyed twice.
  for (const TzeXMLNode* n = this; n; n = n->parent_) {
    if (n == child) throw Exception("Čvor ne može biti dijete samog sebe"_cp1250);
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
  SizeSink size;
  WriteTree(*this, size);
  std::string out;
  out.reserve(size.Size());
  TextSink text(out);
  WriteTree(*this, text);
  return out;
}

// Builds the tree below the parsed node: the outermost element names the
// node itself, every other element is a new child of the current one.
class TzeXMLTreeBuilder {
 public:
  explicit TzeXMLTreeBuilder(TzeXMLNode& top) : top_(top) {}
  bool HasCurrent() const { return current_ != nullptr; }
  std::string_view CurrentName() const { return current_->Name(); }
  void Open(std::string_view name) {
    if (!current_) {
      top_.SetName(name);
      current_ = &top_;
    } else {
      auto* child = new TzeXMLNode(current_);
      child->SetName(name);
      current_ = child;
    }
  }
  void Empty(std::string_view name) { (new TzeXMLNode(current_))->SetName(name); }
  void Close() {
    // The parsed node is the outermost element even if it has a parent of
    // its own; the walk never climbs above it.
    current_ = current_ == &top_ ? nullptr : current_->Parent();
  }
  bool WantsText() const { return true; }
  void Text(std::string_view raw) { current_->AppendText(UnescapeXMLText(raw)); }

 private:
  TzeXMLNode& top_;
  TzeXMLNode* current_ = nullptr;
};

void TzeXMLNode::ParseXML(std::string_view text) {
  Clear();
  // The tree is rebuilt from the text alone: text left from an earlier use of
  // this node must not be prefixed to the parsed text.
  text_.clear();
  TzeXMLTreeBuilder builder(*this);
  TXMLReader<TzeXMLTreeBuilder> reader(builder);
  reader.Feed(text);
}

void AppendXMLEscaped(std::string& out, std::string_view text) {
  TextSink sink(out);
  AppendEscaped(sink, text);
}

}  // namespace zelmora
