/*
 * Builds the panel and runs its two checks, one on hashes and one on time stamps. Loading a
 * description fills m_desc, which supplies the digest, the algorithm name and the tokens for what
 * follows. Document hashes are kept as Base64 text in the edit fields, and the comparison reads
 * them back from there. Hashing and token checks go through m_appOpt, which is started at the end
 * of the constructor. Each handler stops at its first failure with one message.
 */
#include "MainDlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

#include <climits>
#include <cstdio>
#include <fstream>

#include "Base64.h"
#include "ReferenceDescription.h"
#include "win32/win32.h"

namespace ambrel {

namespace {

// Pairs of label and pattern separated by bars, with a double bar at the end.
const char* const kXmlFilter = "xml files (*.xml)|*.xml|All Files (*.*)|*.*||";
const char* const kDocFilter = "pdf files (*.pdf)|*.pdf|txt files (*.txt)|*.txt|All Files (*.*) |*.*||";

std::optional<std::string> Choose(const char* filter) {
  vw::FileChooserRequest request;
  request.kind = vw::FileChooserRequest::Open;
  request.filter = filter;
  return vw::ChooseFile(request);
}

void Tell(const std::string& text) { vw::MessageBox(text, "提示", vw::MB_OK); }

// Dialog units of the 8-point dialog font in pixels.
QRect Dlu(int x, int y, int w, int h) { return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8); }

// The format must hold six %d in the order year to second; it is no literal here, so the compiler
// may not notice a mismatch.
std::string Format(const char* format, const TimeFields& t) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

// Binary mode keeps the bytes and the measured size in step. An empty file succeeds with an empty
// string.
bool ReadWhole(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  f.seekg(0, std::ios::end);
  std::streamoff size = f.tellg();
  // The certificate environment takes an int length.
  if (size < 0 || size > INT_MAX) return false;
  f.seekg(0);
  out.assign(static_cast<size_t>(size), '\0');
  return static_cast<bool>(f.read(out.data(), size));
}

// The pointer is good only while the string lives and is unchanged, so named strings are passed,
// not temporaries.
const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
int L(const std::string& s) { return static_cast<int>(s.size()); }

}  // namespace

CMainDlg::CMainDlg(QWidget* parent) : QWidget(parent) {
  // Comes before OnInitDialog so that the library start is already logged to the right place.
  StartTraceLog();
  resize(Dlu(0, 0, 335, 174).size());

  auto* frame = new QGroupBox(this);
  frame->setGeometry(Dlu(7, 4, 321, 166));

  auto label = [this](const char* text, int y) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setGeometry(Dlu(14, y + 2, 56, 10));
  };
  // The number becomes the object name, which is how Edit finds the field later.
  auto edit = [this](int id, QRect r, bool readOnly) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::number(id));
    e->setGeometry(r);
    e->setReadOnly(readOnly);
    return e;
  };
  auto button = [this](int id, const char* text, QRect r, void (CMainDlg::*handler)()) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QString::number(id));
    b->setGeometry(r);
    // Inside a QDialog an auto-default button could take the Enter key meant for the hidden one.
    b->setAutoDefault(false);
    if (handler) connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    return b;
  };

  label("保全描述：", 16);
  edit(IDC_DESC, Dlu(72, 16, 200, 13), false);
  button(IDC_BROWSE_DESC, "预览", Dlu(278, 15, 42, 15), &CMainDlg::OnLoadDescription);
  label("哈希值：", 36);
  edit(IDC_DIGEST, Dlu(72, 36, 200, 13), true);
  edit(IDC_METHOD, Dlu(278, 36, 42, 13), true);
  label("保全文档1：", 56);
  edit(IDC_DOC1, Dlu(72, 56, 200, 13), false);
  // Built by hand because the button helper takes handlers without arguments, and OnHashDocument
  // needs the document number.
  auto* b1 = new QPushButton(QString::fromUtf8("预览"), this);
  b1->setObjectName(QString::number(IDC_BROWSE_DOC1));
  b1->setGeometry(Dlu(278, 55, 42, 15));
  b1->setAutoDefault(false);
  connect(b1, &QPushButton::clicked, this, [this] { OnHashDocument(1); });
  label("文档1哈希值：", 76);
  edit(IDC_HASH1, Dlu(72, 76, 248, 13), true);
  label("保全文档2：", 96);
  edit(IDC_DOC2, Dlu(72, 96, 200, 13), false);
  auto* b2 = new QPushButton(QString::fromUtf8("预览"), this);
  b2->setObjectName(QString::number(IDC_BROWSE_DOC2));
  b2->setGeometry(Dlu(278, 95, 42, 15));
  b2->setAutoDefault(false);
  connect(b2, &QPushButton::clicked, this, [this] { OnHashDocument(2); });
  label("文档2哈希值：", 116);
  edit(IDC_HASH2, Dlu(72, 116, 248, 13), true);
  button(IDC_COMPARE, "哈希验证", Dlu(100, 142, 56, 16), &CMainDlg::OnCompare);
  button(IDC_VERIFY_TS, "时间戳验证", Dlu(180, 142, 56, 16), &CMainDlg::OnVerifyTimeStamps);

  // Enter goes to the hidden default button, which does nothing; Escape to the hidden cancel.
  auto* ok = button(IDOK, "验证", Dlu(0, 0, 50, 14), nullptr);
  // A hidden button still answers click(), which is what the shortcuts below call.
  ok->hide();
  auto* cancel = button(IDCANCEL, "取消", Dlu(0, 0, 50, 14), &CMainDlg::OnCancel);
  cancel->hide();
  // Qt reports the main Return key and the keypad's Enter as different keys.
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* s = new QShortcut(QKeySequence(key), this);
    // Active only while the focus is in the panel or its children, so the host keeps these keys
    // elsewhere.
    s->setContext(Qt::WidgetWithChildrenShortcut);
    connect(s, &QShortcut::activated, ok, &QPushButton::click);
  }
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  esc->setContext(Qt::WidgetWithChildrenShortcut);
  connect(esc, &QShortcut::activated, cancel, &QPushButton::click);

  OnInitDialog();
}

CMainDlg::~CMainDlg() {
  if (m_appOpt.IsInitialized()) m_appOpt.NuvUnInitialize();
}

// A failed start leaves the panel open. Hashing and time stamp checks then fail with their own
// messages, while comparing needs no library.
void CMainDlg::OnInitDialog() {
  if (!m_appOpt.IsInitialized() && m_appOpt.NuvInitialize() != 0) Tell("nuv初始化失败！");
}

// Gives null for an id the constructor made no edit field for; Text and SetText use the result
// unchecked, so pass only ids created there.
QLineEdit* CMainDlg::Edit(int id) const { return findChild<QLineEdit*>(QString::number(id)); }

std::string CMainDlg::Text(int id) const { return Edit(id)->text().toStdString(); }

void CMainDlg::SetText(int id, const std::string& text) { Edit(id)->setText(QString::fromStdString(text)); }

void CMainDlg::OnLoadDescription() {
  // Hashes made under an earlier description must not be left to compare with the new digest.
  for (int id : {IDC_DESC, IDC_DIGEST, IDC_METHOD, IDC_DOC1, IDC_HASH1, IDC_DOC2, IDC_HASH2}) SetText(id, "");
  auto path = Choose(kXmlFilter);
  if (!path) return;
  SetText(IDC_DESC, *path);
  if (path->empty()) return Tell("输入错误！");
  std::string text;
  {
    std::ifstream f(*path, std::ios::binary);
    if (!f) return Tell("打开xml文件错误！");
    text.assign(std::istreambuf_iterator<char>(f), {});
  }
  m_descText = text;
  m_desc = ReadDescription(m_descText);
  // The forms are checked for different fields. Form A's PreserveObj and second token are looked
  // at during verification; a form B digest may be empty, and OnHashDocument then refuses to run.
  if (m_desc.formA) {
    if (m_desc.evidenceType.empty() || m_desc.digest.empty() || m_desc.digestMethod.empty() ||
        m_desc.originTimestamp.empty())
      return Tell("描述文件解析错误！");
  } else if (m_desc.preserveObj.empty() || m_desc.timestamp.empty()) {
    return Tell("解析保全对象错误！");
  }
  SetText(IDC_DIGEST, m_desc.digest);
  SetText(IDC_METHOD, m_desc.digestMethod);
}

void CMainDlg::OnHashDocument(int n) {
  if (m_desc.digest.empty()) return Tell("请先导入保全描述文件！");
  auto path = Choose(kDocFilter);
  if (!path) return;
  SetText(n == 1 ? IDC_DOC1 : IDC_DOC2, *path);
  // 32 bytes hold an SM3 or SHA-256 hash; SHA-1 needs 20.
  unsigned char hash[32];
  int length = sizeof hash;
  if (m_appOpt.HashFile(m_desc.digestMethod.c_str(), path->c_str(), hash, &length) != 0)
    return Tell("文件hash运算错误！");
  // 32 bytes become 44 Base64 characters, 20 bytes become 28. The description's digest must be in
  // the same form, since the comparison is of text.
  SetText(n == 1 ? IDC_HASH1 : IDC_HASH2, base64_encode(hash, static_cast<size_t>(length)));
}

void CMainDlg::OnCompare() {
  std::string d = Text(IDC_DIGEST), h1 = Text(IDC_HASH1), h2 = Text(IDC_HASH2);
  if (d.empty() || h1.empty()) return Tell("保全描述哈希或文件1哈希不能为空！");
  // The second document is optional: with an empty h2 the result rests on the first hash alone.
  // Letter case counts, as Base64 requires.
  bool equal = d == h1 && (h2.empty() || d == h2);
  Tell(equal ? "哈希值相等，验证有效！" : "哈希值不等，验证无效！");
}

bool CMainDlg::FirstLine(const std::string& path, std::string& line) const {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  char buf[1024] = {};
  // fgets keeps the line break, which the callers need as part of the stamped bytes, and takes at
  // most 1023 characters. An empty file gives an empty line and still true.
  if (!std::fgets(buf, sizeof buf, f)) buf[0] = '\0';
  std::fclose(f);
  line = buf;
  return true;
}

bool CMainDlg::TokenTime(const std::string& token, TimeFields& t) {
  unsigned char buf[32] = {};
  // One byte is held back so that the text stays terminated by the zero fill.
  int length = sizeof buf - 1;
  if (m_appOpt.GetFieldDataFromTSSignatureInfo(U(token), L(token), buf, &length) != 0) return false;
  // Checked before the view is made, so that it cannot reach beyond buf; ParseTimeText then
  // insists on 14 characters.
  if (length < 0 || length >= static_cast<int>(sizeof buf)) return false;
  return ParseTimeText(std::string_view(reinterpret_cast<char*>(buf), static_cast<size_t>(length)), t);
}

void CMainDlg::OnVerifyTimeStamps() {
  std::string path = Text(IDC_DESC);
  if (path.empty()) return Tell("请先导入保全描述文件！");
  if (m_desc.formA) {
    std::string source;
    // For these two types the first token stamps the digest's raw bytes, so document 1 is not
    // read. For other types it stamps the content of the document named in the field.
    if (m_desc.evidenceType == "OWNED_DIGEST" || m_desc.evidenceType == "DIGEST") {
      source = base64_decode(m_desc.digest);
    } else if (!ReadWhole(Text(IDC_DOC1), source)) {
      return Tell("打开保全文档1错误！");
    }
    std::string token1 = base64_decode(m_desc.originTimestamp);
    if (m_appOpt.VerifyTimeStamp(U(source), L(source), U(token1), L(token1)) != 0)
      return Tell("验证失败，原文时间戳无效！");
    TimeFields t1{};
    if (!TokenTime(token1, t1)) return Tell("提取原文时间戳信息失败！");
    std::string firstLine;
    if (!FirstLine(path, firstLine)) return Tell("读取xml文件错误！");
    if (m_desc.preserveObj.empty() || m_desc.timestamp.empty()) return Tell("解析保全对象错误！");
    // Rebuilds the stamped bytes: the file's first line with its break, then the PreserveObj
    // markup with the white space after it. Trimming or reformatting either part would make the
    // token fail.
    std::string object = firstLine + m_desc.preserveObj;
    std::string token2 = base64_decode(m_desc.timestamp);
    if (m_appOpt.VerifyTimeStamp(U(object), L(object), U(token2), L(token2)) != 0)
      return Tell("验证失败，对象时间戳无效！");
    TimeFields t2{};
    if (!TokenTime(token2, t2)) return Tell("提取保全时间戳信息失败！");
    // Nothing is reported as valid until both tokens have passed and both times have been read.
    std::string first = Format("原文时间戳验证有效！时间戳时间：%d年%d月%d日 %d时%d分%d秒", t1);
    return Tell(first + "\n\n" + Format("保全时间戳验证有效！时间戳时间：%d年%d月%d日 %d时%d分%d秒", t2));
  }
  // Form B has one token, over the object built the same way as in form A.
  std::string firstLine;
  if (!FirstLine(path, firstLine)) return Tell("读取xml文件错误！");
  if (m_desc.preserveObj.empty() || m_desc.timestamp.empty()) return Tell("解析保全对象错误！");
  std::string object = firstLine + m_desc.preserveObj;
  std::string token = base64_decode(m_desc.timestamp);
  // The token must stamp this very object before the object is compared with the reference.
  if (m_appOpt.VerifyTimeStamp(U(object), L(object), U(token), L(token)) != 0 || object != ReferenceDescription())
    return Tell("验证失败，时间戳无效！");
  TimeFields t{};
  if (!TokenTime(token, t)) return Tell("提取时间戳信息失败！");
  Tell(Format("时间戳验证有效！时间戳时间：%d年%d月%d日 %d时%d分%d秒", t));
}

// The panel's parent is the control's window and the parent of that is the host's widget, which is
// asked to close. Without one the panel just hides.
void CMainDlg::OnCancel() {
  QWidget* control = parentWidget();
  QWidget* host = control ? control->parentWidget() : nullptr;
  if (host) host->close();
  hide();
}

}  // namespace ambrel
