// Writers of the evidence record, shared by the viewer control and the certificate viewer.
#include <json/writer.h>

#include <string>
#include <vector>

#include "cert/OIDStructure.h"

namespace {

// Reals go in as doubles, so that the writer marks them as reals ("0.0", "1e+20") and they
// read back as reals; floats are widened first.
Json::Value Real(double v) { return Json::Value(v); }

template <class Item>
void AppendItems(Json::Value& holder, const char* key, const std::vector<Item>& items) {
  if (items.empty()) return;  // an empty list leaves its key out
  Json::Value& array = holder[key] = Json::Value(Json::arrayValue);
  for (const Item& item : items) array.append(item.toJson());
}

}  // namespace

Json::Value DeviceCertInfo::toJson() const {
  Json::Value v(Json::objectValue);
  v["CertSN"] = CertSN;
  v["Cert"] = Cert;
  return v;
}

Json::Value GeolocaInfo::toJson() const {
  Json::Value v(Json::objectValue);
  v["Latitude"] = Real(Latitude);
  v["Longitude"] = Real(Longitude);
  v["Accuracy"] = Real(Accuracy);
  v["Time"] = Time;
  v["Provider"] = Provider;
  v["Elevation"] = Real(Elevation);
  v["Speed"] = Real(Speed);
  return v;
}

Json::Value DeviceInfo::toJson() const {
  Json::Value v(Json::objectValue);
  v["DeviceName"] = DeviceName;
  v["SampleRate"] = SampleRate;
  v["PressMax"] = PressMax;
  v["Width"] = Width;
  v["Height"] = Height;
  v["DriverVer"] = DriverVer;
  v["DeiviceID"] = DeiviceID;
  v["CertInfo"] = CertInfo.toJson();
  return v;
}

Json::Value ScriptInfo::toJson() const {
  Json::Value v(Json::objectValue);
  v["Format"] = Format;
  v["Width"] = Width;
  v["Color"] = Color;
  v["Count"] = Count;
  v["RefWidth"] = RefWidth;
  v["RefHeight"] = RefHeight;
  v["Data"] = Data;
  v["Device"] = Device.toJson();
  v["Geoloca"] = Geoloca.toJson();
  return v;
}

Json::Value FingerDeviceInfo::toJson() const {
  Json::Value v(Json::objectValue);
  v["DeviceName"] = DeviceName;
  v["SampleRate"] = SampleRate;
  v["DriverVer"] = DriverVer;
  v["DeiviceID"] = DeiviceID;
  return v;
}

Json::Value FingerPrintInfo::toJson() const {
  Json::Value v(Json::objectValue);
  v["Format"] = Format;
  v["Data"] = Data;
  v["Device"] = Device.toJson();
  return v;
}

Json::Value PhotoInfo::toJson() const {
  Json::Value v(Json::objectValue);
  v["Format"] = Format;
  v["Hash"] = Hash;
  v["Geoloca"] = Geoloca.toJson();
  v["BioType"] = BioType;
  return v;
}

Json::Value VideoInfo::toJson() const {
  Json::Value v(Json::objectValue);
  v["Format"] = Format;
  v["Hash"] = Hash;
  v["Code"] = Code;
  v["BioType"] = BioType;
  return v;
}

Json::Value SoundInfo::toJson() const {
  Json::Value v(Json::objectValue);
  v["Format"] = Format;
  v["Hash"] = Hash;
  v["BioType"] = BioType;
  return v;
}

// The photo, video and sound lists only: the record as signed never carries the other
// three kinds.
Json::Value BioFeature::toJson() const {
  Json::Value v(Json::objectValue);
  v["Script"] = Script.toJson();
  v["FingerPrint"] = FingerPrint.toJson();
  AppendItems(v, "PhotoArray", PhotoArray);
  AppendItems(v, "VideoArray", VideoArray);
  AppendItems(v, "SoundArray", SoundArray);
  return v;
}

Json::Value ClientOSInfo::toJson() const {
  Json::Value v(Json::objectValue);
  v["Name"] = Name;
  v["Edition"] = Edition;
  v["ServicePack"] = ServicePack;
  v["Version"] = Version;
  v["OSArch"] = OSArch;
  return v;
}

// jsoncpp's StyledWriter layout, written here because that writer turns every byte above
// ASCII into \u escapes and the stream writer puts each opening brace on a line of its own:
// one member a line, three spaces a level, "key" : value, keys in byte order, arrays of
// short scalars on one line, a line feed at the end. Text bytes stay as they are held; only
// quotes, backslashes and control characters are escaped.
namespace {

class StyledText {
 public:
  std::string Write(const Json::Value& root) {
    m_doc.clear();
    Value(root);
    m_doc += '\n';
    return std::move(m_doc);
  }

 private:
  static std::string Quoted(const std::string& s) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    for (unsigned char c : s) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
    }
    out += '"';
    return out;
  }

  static std::string Scalar(const Json::Value& v) {
    switch (v.type()) {
      case Json::nullValue: return "null";
      case Json::intValue: return Json::valueToString(v.asLargestInt());
      case Json::uintValue: return Json::valueToString(v.asLargestUInt());
      case Json::realValue: return Json::valueToString(v.asDouble());
      case Json::stringValue: return Quoted(v.asString());
      case Json::booleanValue: return v.asBool() ? "true" : "false";
      default: return std::string();
    }
  }

  void Push(const std::string& text) {
    if (m_collect) m_children.push_back(text);
    else m_doc += text;
  }

  void Indent() {
    if (!m_doc.empty()) {
      const char last = m_doc.back();
      if (last == ' ') return;  // the value of a member stays on the member's line
      if (last != '\n') m_doc += '\n';
    }
    m_doc += m_indent;
  }

  void WithIndent(const std::string& text) {
    Indent();
    m_doc += text;
  }

  void Value(const Json::Value& v) {
    if (v.isObject()) {
      const Json::Value::Members names = v.getMemberNames();
      if (names.empty()) return Push("{}");
      WithIndent("{");
      m_indent += "   ";
      for (size_t i = 0; i < names.size(); ++i) {
        WithIndent(Quoted(names[i]));
        m_doc += " : ";
        Value(v[names[i]]);
        if (i + 1 < names.size()) m_doc += ',';
      }
      m_indent.resize(m_indent.size() - 3);
      WithIndent("}");
    } else if (v.isArray()) {
      Array(v);
    } else {
      Push(Scalar(v));
    }
  }

  void Array(const Json::Value& v) {
    const Json::ArrayIndex n = v.size();
    if (n == 0) return Push("[]");
    if (Multiline(v)) {
      WithIndent("[");
      m_indent += "   ";
      const bool haveTexts = !m_children.empty();
      for (Json::ArrayIndex i = 0; i < n; ++i) {
        if (haveTexts) {
          WithIndent(m_children[i]);
        } else {
          Indent();
          Value(v[i]);
        }
        if (i + 1 < n) m_doc += ',';
      }
      m_indent.resize(m_indent.size() - 3);
      WithIndent("]");
    } else {
      std::string line = "[ ";
      for (Json::ArrayIndex i = 0; i < n; ++i) line += (i ? ", " : "") + m_children[i];
      Push(line + " ]");
    }
  }

  bool Multiline(const Json::Value& v) {
    constexpr size_t kRightMargin = 74;
    const Json::ArrayIndex n = v.size();
    bool multi = n * 3 >= kRightMargin;
    m_children.clear();
    for (Json::ArrayIndex i = 0; i < n && !multi; ++i)
      multi = (v[i].isArray() || v[i].isObject()) && !v[i].empty();
    if (!multi) {
      m_children.reserve(n);
      m_collect = true;
      size_t length = 4 + (n - 1) * 2;
      for (Json::ArrayIndex i = 0; i < n; ++i) {
        Value(v[i]);
        length += m_children[i].size();
      }
      m_collect = false;
      multi = length >= kRightMargin;
    }
    return multi;
  }

  std::string m_doc;
  std::string m_indent;
  std::vector<std::string> m_children;
  bool m_collect = false;
};

}  // namespace

std::string CertOid::toJsonText() const {
  Json::Value root(Json::objectValue);
  root["Version"] = Version;
  root["IDType"] = IDType;
  root["IDNumber"] = IDNumber;
  root["RawHash"] = RawHash;
  root["BioFeature"] = BioFeature.toJson();
  root["ClientOS"] = ClientOS.toJson();
  return StyledText().Write(root);
}
