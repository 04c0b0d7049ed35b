/*
 * Prints a page range of a PDF named in Base64 on a printer also named in Base64. The arguments
 * are checked first, then a kernel handle is made, both names are decoded, and the input is copied
 * to a temporary file that is opened and printed. From the handle's creation on, each way out
 * closes it, and the temporary file is deleted after that close.
 */
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "Util/vemo_log.h"
#include "Util/vemo_util.h"
#include "core/ControlUtil.h"
#include "core/TessarinCtrl.h"
#include "methods/MethodFrame.h"
#include "orbisk/orbisk.h"
#include "report/VerifyReport.h"

namespace {

// Hands code back unchanged, so a caller can tell the user, log and return in one statement.
int Refuse(std::uintptr_t owner, const char* box, const char* log, int code) {
  report::ShowBox(owner, box, "");
  vemo_log_write(__FILE__, __LINE__, VEMO_LOG_ERROR, 0, "%s", log);
  return code;
}

}  // namespace

int32_t CTessarinCtrl::FilePrintPDF(const std::string& inputFileNameBase64, const std::string& printDeviceNameBase64,
                                    int32_t startPage, int32_t endPage, int32_t printDirection, int32_t printMode) {
  TESSARIN_METHOD_SCOPE("FilePrintPDF");
  if (startPage < 1 || endPage < 1)
    return Refuse(m_hWnd, "打印页不能小于1！", "endPage or startPage less than 0", -1000);
  // Both ends are inclusive in this check: 3 to 3 passes as one page, 4 to 3 is refused.
  if (endPage < startPage) return Refuse(m_hWnd, "结束页小于起始页！", "endPage less than startPage", -1000);
  if (inputFileNameBase64.empty()) return Refuse(m_hWnd, "输入文件路径为空！", "inputFileNameBase64 is empty", -1000);
  if (printDeviceNameBase64.empty())
    return Refuse(m_hWnd, "输入打印机名称为空！", "printDeviceNameBase64 is empty", -1000);

  void* app = nullptr;
  int rc = PDF_Client_InitFile(&app);
  if (rc != 0) {
    PDF_Client_CloseFile(app);
    TESSARIN_STEP_ERROR("PDF_Client_InitFile", rc);
    return rc;
  }
  const std::string input = DecodeBase64Text(inputFileNameBase64);
  // An empty decode result counts as a failure; the handle already exists here, so it is closed
  // before the message box is shown.
  if (input.empty()) {
    PDF_Client_CloseFile(app);
    return Refuse(m_hWnd, "解密文件路径失败，非BASE64数据！", "inputFileNameBase64 is not base64", -1017);
  }
  const std::string device = DecodeBase64Text(printDeviceNameBase64);
  if (device.empty()) {
    PDF_Client_CloseFile(app);
    return Refuse(m_hWnd, "解密打印机名称失败，非BASE64数据！", "printDeviceNameBase64 is not base64", -1017);
  }

  // The kernel works on a private copy; the caller's file and its permissions stay as they
  // are (the copy is ours, so it needs no attribute change either).
  std::string work;
  GetUserTempFileName("vmo", work);
  std::error_code ec;
  if (work.empty() ||
      !std::filesystem::copy_file(input, work, std::filesystem::copy_options::overwrite_existing, ec)) {
    // Stands for a missing temporary name as well as a failed copy; both then share the clean-up
    // of a failed open.
    rc = -2006;
  } else {
    // The copy takes over the source's mode, so a read-only source would give a read-only copy. An
    // error lands in ec and does not stop the open.
    std::filesystem::permissions(work, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
    const std::u16string path = vemo_s2ws(work);
    rc = PDF_Client_OpenFile(app, path.c_str(), path.c_str());
  }
  if (rc != 0) {
    PDF_Client_CloseFile(app);
    // work is empty when no temporary name was obtained, and then there is nothing to delete.
    if (!work.empty()) unlink(work.c_str());
    TESSARIN_STEP_ERROR("PDF_Client_OpenFile", rc);
    return rc;
  }

  rc = printPDFByDeviceName(app, device, startPage, endPage, printDirection, printMode);
  PDF_Client_CloseFile(app);
  unlink(work.c_str());
  if (rc != 0) {
    TESSARIN_STEP_ERROR("printPDFByDeviceName", rc);
    return rc;
  }
  return 0;
}
