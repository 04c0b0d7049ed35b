/*
 * Renders a Json::Value tree to text in one recursive pass. WriteValue picks the form by type;
 * non-empty objects write straight into document_, while plain values go through Push, which sends
 * them to document_ or, while an array is being measured, to childValues_. WriteArray asks
 * IsMultiline first and then builds the array from the texts that the measuring left behind, so
 * the two must run in that order. StyledText makes a new layout for each call, so no state passes
 * from one document to the next.
 */
#include "JsonLayout/StyledJson.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace vemo_json {

namespace {

// jsoncpp's StyledWriter, line for line, except that text bytes stay as they are. (The
// StreamWriterBuilder cannot stand in: it breaks the line between a key and its object.)
class StyledLayout {
 public:
  // Moves document_ out, so one object serves one call.
  std::string Write(const Json::Value& root) {
    WriteValue(root);
    document_ += '\n';
    return std::move(document_);
  }

 private:
  // Used twice by IsMultiline: against three characters per element before rendering, and against
  // the measured line after it.
  static constexpr size_t kRightMargin = 74;

  static std::string Quoted(const Json::Value& v) {
    const char* begin = nullptr;
    const char* end = nullptr;
    v.getString(&begin, &end);
    return Quoted(begin, end);
  }
  static std::string Quoted(const char* begin, const char* end) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char* c = begin; c != end; ++c) {
      switch (*c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
          unsigned char u = static_cast<unsigned char>(*c);
          if (u < 0x20) {
            out += "\\u00";
            out += kHex[u >> 4];
            out += kHex[u & 15];
          } else {
            out += *c;
          }
        }
      }
    }
    out += '"';
    return out;
  }
  // Seventeen significant digits bring the same double back when read: 0.1 is written as
  // 0.10000000000000001. JSON has no infinity, so a literal beyond the double range stands for it.
  static std::string Real(double d) {
    if (std::isnan(d)) return "null";
    if (std::isinf(d)) return d < 0 ? "-1e+9999" : "1e+9999";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    std::string s = buf;
    for (char& c : s)
      if (c == ',') c = '.';  // a locale's decimal comma
    // Keeps a whole number real for the next reader: 1.0 prints as "1" and becomes "1.0", while
    // "1e+20" already shows its kind.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
  }

  void Push(const std::string& text) {
    if (addChildValues_)
      childValues_.push_back(text);
    else
      document_ += text;
  }
  // Starts a new line unless the text is empty or already at one. The space left by " : " keeps an
  // opening bracket on its key's line.
  void WriteIndent() {
    if (!document_.empty()) {
      char last = document_.back();
      if (last == ' ') return;  // already indented, after "key : "
      if (last != '\n') document_ += '\n';
    }
    document_ += indent_;
  }
  void WriteWithIndent(const std::string& text) {
    WriteIndent();
    document_ += text;
  }

  void WriteValue(const Json::Value& v) {
    switch (v.type()) {
      case Json::nullValue: Push("null"); break;
      case Json::intValue: Push(std::to_string(v.asLargestInt())); break;
      case Json::uintValue: Push(std::to_string(v.asLargestUInt())); break;
      case Json::realValue: Push(Real(v.asDouble())); break;
      case Json::stringValue: Push(Quoted(v)); break;
      case Json::booleanValue: Push(v.asBool() ? "true" : "false"); break;
      case Json::arrayValue: WriteArray(v); break;
      case Json::objectValue: {
        Json::Value::Members names = v.getMemberNames();
        if (names.empty()) {
          Push("{}");
          break;
        }
        WriteWithIndent("{");
        indent_ += "   ";
        for (size_t i = 0; i < names.size(); ++i) {
          WriteWithIndent(Quoted(names[i].data(), names[i].data() + names[i].size()));
          document_ += " : ";
          WriteValue(v[names[i]]);
          if (i + 1 < names.size()) document_ += ',';
        }
        indent_.resize(indent_.size() - 3);
        WriteWithIndent("}");
        break;
      }
    }
  }

  void WriteArray(const Json::Value& v) {
    Json::ArrayIndex size = v.size();
    if (size == 0) {
      Push("[]");
      return;
    }
    if (IsMultiline(v)) {
      WriteWithIndent("[");
      indent_ += "   ";
      // Texts are present when the array was measured and found too long; they are used instead of
      // rendering again. Otherwise the list is empty and each child is written recursively, which
      // may refill childValues_, so the answer is taken before the loop.
      bool hasChildValue = !childValues_.empty();
      for (Json::ArrayIndex i = 0; i < size; ++i) {
        if (hasChildValue) {
          WriteWithIndent(childValues_[i]);
        } else {
          WriteIndent();
          WriteValue(v[i]);
        }
        if (i + 1 < size) document_ += ',';
      }
      indent_.resize(indent_.size() - 3);
      WriteWithIndent("]");
    } else {
      document_ += "[ ";
      for (Json::ArrayIndex i = 0; i < size; ++i) {
        if (i > 0) document_ += ", ";
        document_ += childValues_[i];
      }
      document_ += " ]";
    }
  }

  // Short arrays of plain values go on one line; the children's texts are kept for it.
  bool IsMultiline(const Json::Value& v) {
    Json::ArrayIndex size = v.size();
    // An element needs at least one character and its separator, so 25 elements (75) are split
    // without measuring; 24 (72) are still measured.
    bool multiline = size * 3 >= kRightMargin;
    childValues_.clear();
    for (Json::ArrayIndex i = 0; i < size && !multiline; ++i)
      multiline = (v[i].isArray() || v[i].isObject()) && !v[i].empty();
    if (!multiline) {
      childValues_.reserve(size);
      // Only scalars and empty containers get this far, and each pushes exactly one text, so
      // childValues_[i] belongs to element i.
      addChildValues_ = true;
      // Four for the outer "[ " and " ]", two for each ", ". For [1, 2, 3] that is 4 + 4, plus 3
      // digits, 11 in all. WriteArray has already dealt with size 0, so size - 1 cannot wrap. The
      // key before the array is not counted.
      size_t lineLength = 4 + (size - 1) * 2;
      for (Json::ArrayIndex i = 0; i < size; ++i) {
        WriteValue(v[i]);
        lineLength += childValues_[i].size();
      }
      addChildValues_ = false;
      multiline = lineLength >= kRightMargin;
    }
    return multiline;
  }

  std::string document_;
  std::string indent_;
  std::vector<std::string> childValues_;
  bool addChildValues_ = false;
};

}  // namespace

std::string StyledText(const Json::Value& root) { return StyledLayout().Write(root); }

}  // namespace vemo_json
