#include "core/config_content_check.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

#include "core/project_root.h"
#include "core/server_port.h"
#include "platform/cp1250.h"
#include "platform/cp1250_literal.h"
#include "platform/croatian_count.h"
#include "platform/exception.h"
#include "platform/integer_text.h"
#include "platform/trim_blanks.h"
#include "xml/xml_reader.h"

namespace zelmora {

namespace {

// The file's elements with where each starts, in document order; the first
// is the outermost. Flat, so that no nesting depth reaches the stack.
struct TElement {
  std::string Name;
  std::string Text;
  size_t At = 0;  // byte of its '<'
  std::vector<size_t> Children;
};

// Builds the elements as TzeXMLNode's parser builds its tree.
class TElementBuilder {
 public:
  explicit TElementBuilder(std::vector<TElement>& elements) : elements_(elements) {}
  bool HasCurrent() const { return !open_.empty(); }
  std::string_view CurrentName() const { return elements_[open_.back()].Name; }
  void TagAt(size_t offset) { tag_at_ = offset; }
  void Open(std::string_view name) {
    if (open_.empty()) {
      // A second outermost element goes on filling the first, as the tree
      // parser does.
      if (elements_.empty()) elements_.push_back({});
      elements_[0].Name = name;
      elements_[0].At = tag_at_;
      open_.push_back(0);
      return;
    }
    open_.push_back(Add(name));
  }
  void Empty(std::string_view name) { Add(name); }
  void Close() { open_.pop_back(); }
  bool WantsText() const { return true; }
  void Text(std::string_view raw) {
    AppendTrimmedText(elements_[open_.back()].Text, UnescapeXMLText(raw));
  }

 private:
  size_t Add(std::string_view name) {
    const size_t index = elements_.size();
    elements_.push_back({std::string(name), {}, tag_at_, {}});
    elements_[open_.back()].Children.push_back(index);
    return index;
  }

  std::vector<TElement>& elements_;
  std::vector<size_t> open_;
  size_t tag_at_ = 0;
};

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(Cp1250ToLower(static_cast<unsigned char>(c)));
  return lower;
}

// Edits (insert, delete, replace, swap of neighbours) that turn `a` into `b`.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// Longer than any name of the format: compared with none.
constexpr size_t kLongestComparedName = 64;

// The name of `known` that `name` most resembles: a few edits away, or a
// name that holds it whole ("port" in "defaultport"); none when nothing is
// that close.
std::optional<std::string_view> Resembled(std::string_view name,
                                          const std::vector<std::string_view>& known) {
  if (name.size() > kLongestComparedName) return std::nullopt;
  const std::string lower = Lower(name);
  std::optional<std::string_view> best;
  size_t best_distance = 0;
  for (std::string_view candidate : known) {
    const std::string other(candidate);
    size_t distance = EditDistance(lower, other);
    const size_t close = std::max<size_t>(2, other.size() / 3);
    if (distance > close && lower.size() >= 4 && other.find(lower) != std::string::npos) {
      distance = close;
    }
    if (distance <= close && (!best || distance < best_distance)) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

// The problems found, each at the byte where it begins; listed in the order
// of the file. Places are worked out only for the problems listed.
class TProblems {
 public:
  explicit TProblems(std::string_view text) : text_(text) {}

  // The message is pieces[0], the place of places[0], pieces[1], ...
  void Add(size_t at, std::vector<std::string> pieces, std::vector<size_t> places = {}) {
    found_.push_back({at, std::move(pieces), std::move(places)});
  }
  // "<message> (redak L, stupac C)" for the element at `at`.
  void AddAt(size_t at, const std::string& message) { Add(at, {message + " (", ")"}, {at}); }

  TzeConfigProblems Take() {
    std::stable_sort(found_.begin(), found_.end(),
                     [](const TFound& a, const TFound& b) { return a.At < b.At; });
    std::vector<std::string> listed;
    for (size_t i = 0; i < found_.size() && i < kMaxConfigProblems; ++i) {
      const TFound& found = found_[i];
      std::string message;
      for (size_t piece = 0; piece < found.Pieces.size(); ++piece) {
        message += found.Pieces[piece];
        if (piece < found.Places.size()) message += TextPlace(text_, found.Places[piece]);
      }
      // A name or value may hold a line break; a log entry is one line.
      listed.push_back(OneLine(message));
    }
    if (found_.size() > kMaxConfigProblems) {
      const auto more = static_cast<int64_t>(found_.size() - kMaxConfigProblems);
      listed.push_back("Još "_cp1250 + CroatianCount(more, kErrorsNoun) +
                       " u konfiguracijskoj datoteci");
    }
    return {std::move(listed), found_.size()};
  }

 private:
  struct TFound {
    size_t At;
    std::vector<std::string> Pieces;
    std::vector<size_t> Places;
  };
  std::string_view text_;
  std::vector<TFound> found_;
};

// Checks the children of `parent` against the names the format has there:
// unknown ones and repeated ones are problems. Returns, for each known name
// in order, its first element (elements.size() when it has none).
std::vector<size_t> KnownChildren(const std::vector<TElement>& elements, const TElement& parent,
                                  const std::vector<std::string_view>& known, bool repeatable,
                                  TProblems& problems) {
  std::vector<size_t> first(known.size(), elements.size());
  for (size_t index : parent.Children) {
    const TElement& child = elements[index];
    auto name = std::find_if(known.begin(), known.end(),
                             [&](std::string_view k) { return SameText(child.Name, k); });
    if (name == known.end()) {
      std::string after = ")";
      if (auto like = Resembled(child.Name, known))
        after += Format("; možda '%s'?"_cp1250, {*like});
      problems.Add(child.At, {Format("Nepoznat element '%s' (", {child.Name}), after}, {child.At});
      continue;
    }
    size_t& seen = first[static_cast<size_t>(name - known.begin())];
    if (seen == elements.size()) {
      seen = index;
    } else if (!repeatable) {
      problems.Add(child.At,
                   {Format("Element '%s' ponavlja se (", {child.Name}), "); vrijedi prvi (", ")"},
                   {child.At, elements[seen].At});
    }
  }
  return first;
}

// An element that holds only text: any element inside it is unknown.
void TextOnly(const std::vector<TElement>& elements, const TElement& element, TProblems& problems) {
  KnownChildren(elements, element, {}, false, problems);
}

// False when the settings name no server address at all.
bool CheckServerSettings(const std::vector<TElement>& elements, const TElement& server,
                         TProblems& problems) {
  const std::vector<size_t> known = KnownChildren(
      elements, server, {"serveradress", "defaultport", "defaultpollinterval"}, false, problems);
  const size_t none = elements.size();
  if (known[0] != none) {
    const TElement& address = elements[known[0]];
    TextOnly(elements, address, problems);
    if (address.Text.empty())
      problems.AddAt(address.At, "Adresa sinkronizacijskog servera je prazna");
  }
  if (known[1] != none) {
    const TElement& port = elements[known[1]];
    TextOnly(elements, port, problems);
    const std::optional<int32_t> value = TryStrToInt(port.Text);
    if (!value) {
      problems.AddAt(port.At, Format("Port '%s' nije cijeli broj", {port.Text}));
    } else if (!IsServerPortInRange(*value)) {
      problems.AddAt(port.At, Format("Port '%s' nije između %d i %d"_cp1250,
                                     {port.Text, kLowestServerPort, kHighestServerPort}));
    }
  }
  if (known[2] != none) {
    const TElement& interval = elements[known[2]];
    TextOnly(elements, interval, problems);
    if (!TryStrToInt(interval.Text)) {
      problems.AddAt(interval.At, Format("Interval '%s' nije cijeli broj", {interval.Text}));
    }
  }
  return known[0] != none;
}

void CheckProjects(const std::vector<TElement>& elements, const TElement& projects,
                   TProblems& problems) {
  std::unordered_map<std::string, size_t> names;  // name -> its first project's byte
  for (size_t index : projects.Children) {
    const TElement& project = elements[index];
    if (!SameText(project.Name, "project")) continue;
    const std::vector<size_t> known =
        KnownChildren(elements, project, {"name", "path"}, false, problems);
    const size_t none = elements.size();
    std::string name, path;
    size_t path_at = project.At;
    if (known[0] != none) {
      TextOnly(elements, elements[known[0]], problems);
      name = TrimBlanks(elements[known[0]].Text);
    }
    if (known[1] != none) {
      TextOnly(elements, elements[known[1]], problems);
      path = TrimBlanks(elements[known[1]].Text);
      path_at = elements[known[1]].At;
    }
    if (name.empty() || path.empty()) {
      problems.AddAt(project.At, name.empty() && path.empty()
                                     ? std::string("Projekt bez imena i putanje")
                                 : name.empty() ? Format("Projekt bez imena, putanja %s", {path})
                                                : Format("Projekt %s bez putanje", {name}));
      continue;
    }
    try {
      CheckProjectRoot(path);
    } catch (const Exception& refused) {
      problems.Add(path_at, {refused.Message() + Format(" (projekt %s, ", {name}), ")"}, {path_at});
    }
    auto [first, added] = names.emplace(name, project.At);
    if (!added) {
      problems.Add(project.At,
                   {Format("Projekt %s naveden je više puta ("_cp1250, {name}), "; prvi put ", ")"},
                   {project.At, first->second});
    }
  }
}

}  // namespace

std::string TextPlace(std::string_view text, size_t offset, bool utf8) {
  offset = std::min(offset, text.size());
  size_t line = 1, column = 1;
  for (size_t at = 0; at < offset; ++at) {
    const char c = text[at];
    if (c == '\n' || (c == '\r' && (at + 1 >= text.size() || text[at + 1] != '\n'))) {
      ++line;
      column = 1;
    } else if (c != '\r' && !(utf8 && (static_cast<unsigned char>(c) & 0xC0) == 0x80)) {
      ++column;
    }
  }
  return Format("redak %d, stupac %d",
                {static_cast<unsigned long>(line), static_cast<unsigned long>(column)});
}

TzeConfigProblems ConfigContentProblems(std::string_view text) {
  std::vector<TElement> elements;
  TElementBuilder builder(elements);
  TXMLReader<TElementBuilder> reader(builder);
  reader.Feed(text);
  TProblems problems(text);
  if (elements.empty()) return problems.Take();
  const std::vector<size_t> known =
      KnownChildren(elements, elements[0], {"serversettings", "projects"}, false, problems);
  if (known[0] == elements.size() || !CheckServerSettings(elements, elements[known[0]], problems)) {
    const size_t at = known[0] == elements.size() ? 0 : elements[known[0]].At;
    problems.Add(at, {"Adresa sinkronizacijskog servera nije postavljena"});
  }
  if (known[1] != elements.size()) {
    const TElement& projects = elements[known[1]];
    KnownChildren(elements, projects, {"project"}, true, problems);
    CheckProjects(elements, projects, problems);
  }
  return problems.Take();
}

}  // namespace zelmora
