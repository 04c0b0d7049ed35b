// methodref BINDIR OUTDIR: writes the method reference of the controls and the scripting API
// object as Markdown, one page per object, from the dispatch tables the objects answer with.
//
// Each library is registered the way regsvr does it (its DllRegisterServer) into a registry
// store of its own in a temporary folder, the object is created by ProgID through the class
// registry and its GetTypeInfo() is written member by member, in table order. The pages are
// checked in under docs/; a test regenerates them and compares, so they follow the tables.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "com/com.h"
#include "win32/win32.h"

namespace {

struct Page {
  const char* library;  // in BINDIR
  const char* progId;
  const char* file;     // in OUTDIR
  const char* title;
};

constexpr Page kPages[] = {
    {"libTessarin.so", "TESSARIN.TessarinCtrl.1", "methods-viewer.md", "The viewer control"},
    {"libCorvane.so", "Corvane.SealApi.1", "methods-sealapi.md", "The scripting API object"},
    {"libQuillet.so", "QUILLET.QuilletCtrl.1", "methods-replay.md", "The replay control"},
    {"libAmbrel.so", "AMBREL.AmbrelCtrl.1", "methods-preservation.md", "The preservation control"},
};

std::string TypeName(vcom::VARTYPE vt) {
  using namespace vcom;
  struct Name {
    unsigned vt;
    const char* name;
  };
  static constexpr Name kNames[] = {
      {VT_I4, "long"},
      {VT_UI4, "unsigned long"},
      {VT_R4, "float"},
      {VT_R8, "double"},
      {VT_BOOL, "VARIANT_BOOL"},
      {VT_BSTR, "BSTR"},
      {VT_DISPATCH, "IDispatch*"},
      {VT_VARIANT, "VARIANT"},
      {VT_VOID, "void"},
      {VT_HRESULT, "HRESULT"},
      {VT_ARRAY | VT_UI1, "SAFEARRAY(byte)"},
      {VT_ARRAY | VT_VARIANT, "SAFEARRAY(VARIANT)"},
  };
  const unsigned value = static_cast<unsigned>(vt);
  const bool byRef = (value & VT_BYREF) != 0;
  const unsigned base = value & ~static_cast<unsigned>(VT_BYREF);
  std::string name = "VARTYPE " + std::to_string(base);
  for (const Name& n : kNames)
    if (n.vt == base) name = n.name;
  return byRef ? name + "*" : name;
}

const char* KindName(vcom::MemberKind kind) {
  switch (kind) {
    case vcom::MemberKind::Method: return "method";
    case vcom::MemberKind::PropertyGet: return "property get";
    case vcom::MemberKind::PropertyPut: return "property put";
  }
  return "?";
}

// A table cell: '|' and line breaks would end the cell.
std::string Cell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += "\\|";
    else if (c == '\n' || c == '\r') out += ' ';
    else out += c;
  }
  return out;
}

std::string Markdown(const Page& page, const vcom::TypeInfo& info) {
  std::ostringstream md;
  md << "# " << page.title << ": methods and properties\n\n";
  md << "`" << page.progId << "` (" << page.library << "), dispatch interface `" << info.name << "` "
     << vcom::GuidToString(info.iid) << ", " << info.members.size() << " members.\n\n";
  md << "Generated from the object's dispatch table by `docs/tools/methodref.cpp`; do not edit by hand.\n"
        "After a change to the table run `cmake --build build --target methods-docs`; the test\n"
        "`docs_methods_current` fails while this page differs from the table.\n\n";
  md << "Parameters marked `*` are passed by reference (out or in/out: pass a `ByRef` from a script).\n\n";
  md << "| DISPID | name | kind | parameters | result | description |\n";
  md << "| ---: | --- | --- | --- | --- | --- |\n";
  for (const vcom::MemberDesc& m : info.members) {
    std::string params;
    for (const vcom::ParamDesc& p : m.params) {
      if (!params.empty()) params += ", ";
      params += "`" + TypeName(p.type) + " " + p.name + "`";
    }
    md << "| " << m.id << " | `" << m.name << "` | " << KindName(m.kind) << " | " << Cell(params) << " | `"
       << TypeName(m.result) << "` | " << Cell(m.help) << " |\n";
  }
  return md.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: methodref BINDIR OUTDIR\n");
    return 2;
  }
  const std::string bin = argv[1], out = argv[2];

  // A private home and registry store: registering here never touches the user's own.
  char tmpl[] = "/tmp/methodref-XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("methodref: mkdtemp");
    return 1;
  }
  const std::string home = tmpl;
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("VEMO_REGISTRY", (home + "/registry").c_str(), 1);
  const std::string run = home + "/run";
  if (mkdir(run.c_str(), 0700) == 0) setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  unsetenv("VEMO_DEVICE");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);

  int status = 0;
  for (const Page& page : kPages) {
    const std::string lib = bin + "/" + page.library;
    void* module = vw::LoadLibraryAbsolute(lib);
    auto reg = module ? reinterpret_cast<vcom::DllRegisterServerFn>(vw::GetProcAddress(module, "DllRegisterServer"))
                      : nullptr;
    if (!reg || vcom::FAILED(reg())) {
      std::fprintf(stderr, "methodref: cannot register %s\n", lib.c_str());
      status = 1;
      continue;
    }
    vcom::ComPtr<vcom::IDispatch> obj;
    if (vcom::FAILED(vcom::CreateObject(page.progId, &obj)) || !obj) {
      std::fprintf(stderr, "methodref: cannot create %s\n", page.progId);
      status = 1;
      continue;
    }
    const vcom::TypeInfo* info = obj->GetTypeInfo();
    if (!info || info->members.empty()) {
      std::fprintf(stderr, "methodref: %s answers no type information\n", page.progId);
      status = 1;
      continue;
    }
    const std::string path = out + "/" + page.file;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << Markdown(page, *info);
    if (!file.flush()) {
      std::fprintf(stderr, "methodref: cannot write %s\n", path.c_str());
      status = 1;
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return status;
}
