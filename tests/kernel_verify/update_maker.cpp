/*
 * Builds incremental PDF updates byte by byte for tests, signs them, and reads back what a
 * signature covers. append_raw writes the new objects first and notes where each begins, then the
 * cross-reference section that points at them, and signs last, because the covered ranges depend
 * on the final file length. A signature's space comes from sig_placeholder and is overwritten in
 * place, so no offset already written moves. Time stamps come from tsa_token, which needs the
 * files make_tsa left in its directory. append_object is a separate, cheaper path for one unsigned
 * object.
 */
#include "update_maker.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <iterator>
#include <stdexcept>

namespace kvf {

namespace {

// 34 characters, room for a zero and three numbers of up to ten digits. append_raw looks for
// exactly this text, so a signature dictionary has to carry it unchanged.
const std::string kPlaceholder = "0 0000000000 0000000000 0000000000";

// Writes the low `bytes` bytes of v, highest first: put_be(out, 258, 2) appends 01 02. Higher
// bytes are dropped, so the four-byte offset fields below hold offsets under 4 GiB.
void put_be(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

struct Entry {
  int type;      // 1 plain, 2 packed
  int64_t a;     // offset, or the object stream's number
  int b;         // generation, or the index in the object stream
};

}  // namespace

std::string sig_placeholder(int reserve) {
  // Each reserved byte takes two hex digits, so 8192 gives 16384 zeros.
  return "/ByteRange [" + kPlaceholder + "] /Contents <" + std::string(static_cast<size_t>(reserve) * 2, '0') + ">";
}

std::unique_ptr<Tsa> make_tsa(const std::string& dir) {
  auto t = std::make_unique<Tsa>();
  t->dir = dir;
  t->cert = dir + "/tsa.crt";
  t->key = dir + "/tsa.key";
  t->config = dir + "/tsa.cnf";
  std::string out;
  // -nodes leaves the key without a passphrase, so the later reply command can sign unattended.
  if (run("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj '/CN=Fixture TSA' -keyout " + t->key +
              " -out " + t->cert + " -addext 'extendedKeyUsage=critical,timeStamping'",
          &out) != 0)
    throw std::runtime_error("openssl req failed: " + out);
  // openssl ts reads the next token's serial number from this file and writes the increased one
  // back.
  write_file(dir + "/tsaserial", "01\n");
  write_file(t->config,
             "[ tsa ]\ndefault_tsa = tsa1\n[ tsa1 ]\nserial = " + dir +
                 "/tsaserial\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                 "digests = sha256, sha384, sha512\naccuracy = secs:1\ness_cert_id_alg = sha256\n"
                 "crypto_device = builtin\n");
  return t;
}

// The three work files have fixed names in tsa.dir and are overwritten by each call, so calls
// sharing one Tsa must not run at the same time.
std::vector<unsigned char> tsa_token(const Tsa& tsa, const std::string& data) {
  const std::string in = tsa.dir + "/covered.bin", query = tsa.dir + "/query.tsq", token = tsa.dir + "/token.der";
  write_file(in, data);
  std::string out;
  if (run("openssl ts -query -data " + in + " -sha256 -cert -no_nonce -out " + query, &out) != 0)
    throw std::runtime_error("openssl ts -query failed: " + out);
  // -token_out writes the bare token without the response around it, which is the form that goes
  // into Contents.
  if (run("openssl ts -reply -config " + tsa.config + " -queryfile " + query + " -inkey " + tsa.key +
              " -signer " + tsa.cert + " -token_out -out " + token,
          &out) != 0)
    throw std::runtime_error("openssl ts -reply failed: " + out);
  const std::string der = read_file(token);
  return {der.begin(), der.end()};
}

long long append_object(std::string& pdf, int num, const std::string& body, long long prev, long long size,
                        const std::string& root, const std::string& info) {
  // The line end goes in before the offset is taken, so `at` is the first digit of the object
  // number.
  if (!pdf.empty() && pdf.back() != '\n') pdf += '\n';
  const size_t at = pdf.size();
  pdf += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  const long long xref = static_cast<long long>(pdf.size());
  char entry[32];
  snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
  // Size has to exceed the highest object number, so a new number raises it: object 20 with size 8
  // gives 21.
  pdf += "xref\n" + std::to_string(num) + " 1\n" + entry + "trailer\n<< /Size " +
         std::to_string(std::max(size, static_cast<long long>(num) + 1)) + " /Root " + root +
         (info.empty() ? "" : " /Info " + info) + " /Prev " + std::to_string(prev) + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return xref;
}

std::string append_raw(const std::string& pdf, const RawUpdate& u, const Identity* id, const Tsa* tsa) {
  long long size = u.size >= 0 ? u.size : last_int(pdf, R"(/Size\s*(\d+))");
  const long long prev = u.prev >= 0 ? u.prev : last_int(pdf, R"(startxref\s+(\d+))");
  std::string root = u.root;
  if (root.empty()) {
    std::regex re(R"(/Root\s*(\d+\s+\d+\s*R))");
    // Each match replaces the one before it, leaving the Root written last in the file.
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), re); it != std::sregex_iterator(); ++it)
      root = (*it)[1].str();
  }
  std::string info = u.info;
  if (info.empty()) {
    std::regex re(R"(/Info\s*(\d+\s+\d+\s*R))");
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), re); it != std::sregex_iterator(); ++it)
      info = (*it)[1].str();
  }
  const std::string info_entry = info.empty() ? "" : " /Info " + info;
  // Size is raised past every number the update names before any number is drawn from it. The
  // object stream and cross-reference streams below take size++, and so cannot collide with the
  // caller's objects.
  for (const auto& m : {u.objects, u.packed})
    for (const auto& [num, body] : m) size = std::max(size, static_cast<long long>(num) + 1);
  for (const auto& [num, off] : u.redirect) size = std::max(size, static_cast<long long>(num) + 1);

  std::string out = pdf;
  if (!out.empty() && out.back() != '\n') out += "\n";
  std::map<int, Entry> entries;
  // Holds only plain objects written here; it later tells them from the object stream and locates
  // the one to sign.
  std::map<int, size_t> offs;
  for (const auto& [num, body] : u.objects) {
    offs[num] = out.size();
    entries[num] = {1, static_cast<int64_t>(out.size()), 0};
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  }
  if (!u.packed.empty()) {
    const int stm = static_cast<int>(size++);
    std::string header, bodies;
    int index = 0;
    for (const auto& [num, body] : u.packed) {
      // Pairs of number and offset, the offset counted from First. Packing 10 as "<< >>" and 11 as
      // "5" gives the header "10 0 11 6 " and First 10.
      header += std::to_string(num) + " " + std::to_string(bodies.size()) + " ";
      bodies += body + "\n";
      entries[num] = {2, stm, index++};
    }
    const std::string data = header + bodies;
    entries[stm] = {1, static_cast<int64_t>(out.size()), 0};
    out += std::to_string(stm) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(u.packed.size()) + " /First " +
           std::to_string(header.size()) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream\nendobj\n";
  }
  // Comes after the objects, so a redirect wins over an entry for the same number written above.
  for (const auto& [num, off] : u.redirect) entries[num] = {1, off, 0};

  std::string hybrid_entry;
  if (u.hybrid) {
    // The packed objects and their stream are listed only in the cross-reference stream.
    const int xs = static_cast<int>(size++);
    const size_t xs_at = out.size();
    entries[xs] = {2, 0, 0};  // placeholder, listed below as a plain object at xs_at
    std::string data, index;
    for (auto it = entries.begin(); it != entries.end();) {
      if (it->first == xs) {
        index += std::to_string(xs) + " 1 ";
        put_be(data, 1, 1);
        put_be(data, static_cast<uint64_t>(xs_at), 4);
        put_be(data, 0, 2);
        it = entries.erase(it);
        continue;
      }
      // The second half picks out the object stream: a plain entry that is neither among the
      // caller's objects nor a redirect.
      const bool packed_entry = it->second.type == 2 || (it->second.type == 1 && !offs.count(it->first) &&
                                                         !u.redirect.count(it->first));
      if (!packed_entry) {
        ++it;
        continue;
      }
      index += std::to_string(it->first) + " 1 ";
      put_be(data, static_cast<uint64_t>(it->second.type), 1);
      put_be(data, static_cast<uint64_t>(it->second.a), 4);
      put_be(data, static_cast<uint64_t>(it->second.b), 2);
      // Entries moved to the stream leave the map, so the table below sees plain ones only.
      it = entries.erase(it);
    }
    out += std::to_string(xs) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) + " /W [1 4 2] /Index [" +
           index + "] /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
    hybrid_entry = " /XRefStm " + std::to_string(xs_at);
  }
  const size_t x = out.size();
  if (u.xref_stream) {
    const int xs = static_cast<int>(size++);
    // Added before the loop so that the stream lists itself.
    entries[xs] = {1, static_cast<int64_t>(x), 0};
    std::string data, index;
    for (const auto& [num, e] : entries) {
      index += std::to_string(num) + " 1 ";
      put_be(data, static_cast<uint64_t>(e.type), 1);
      put_be(data, static_cast<uint64_t>(e.a), 4);
      put_be(data, static_cast<uint64_t>(e.b), 2);
    }
    out += std::to_string(xs) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) + " /W [1 4 2] /Index [" +
           index + "] /Root " + root + info_entry + " /Prev " + std::to_string(prev) + " /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream\nendobj\n";
  } else {
    out += "xref\n";
    char line[64];
    // Consecutive numbers share a subsection, as writers make them.
    for (auto it = entries.begin(); it != entries.end();) {
      // Objects 3, 4, 5 and 9 become the subsections "3 3" and "9 1".
      auto end = std::next(it);
      while (end != entries.end() && end->first == std::prev(end)->first + 1) ++end;
      out += std::to_string(it->first) + " " + std::to_string(std::distance(it, end)) + "\n";
      for (; it != end; ++it) {
        // Reached when packed objects are given with neither xref_stream nor hybrid, since a table
        // entry can hold only a file offset.
        if (it->second.type != 1) throw std::runtime_error("a table cannot name packed objects");
        snprintf(line, sizeof line, "%010lld %05d n \n", static_cast<long long>(it->second.a), it->second.b);
        out += line;
      }
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " /Root " + root + info_entry + " /Prev " + std::to_string(prev) +
           hybrid_entry + " >>\n";
  }
  out += "startxref\n" + std::to_string(x) + "\n%%EOF" + (u.line_end_after_eof ? "\n" : "");
  if (!u.sig) return out;

  // Searching from the signed object's own start skips signatures of earlier revisions. A number
  // not in u.objects makes at() throw.
  const size_t at = offs.at(u.sig);
  const size_t br = out.find(kPlaceholder, at);
  const size_t lt = out.find('<', out.find("/Contents", at));
  const size_t gt = out.find('>', lt);
  if (br == std::string::npos || lt == std::string::npos || gt == std::string::npos)
    throw std::runtime_error("no signature placeholder");
  // The gap leaves out the angle brackets too. With '<' at 1000, 8192 bytes reserved and a file of
  // 18000 bytes, '>' is at 17385 and the range reads "0 1000 17386 614".
  const long long b = static_cast<long long>(lt), c = static_cast<long long>(gt + 1),
                  d = static_cast<long long>(out.size()) - c;
  char text[80];
  snprintf(text, sizeof text, "0 %lld %lld %lld", b, c, d);
  std::string t = text;
  // Padded with spaces to the placeholder's length, so the offsets just computed stay true.
  t.resize(kPlaceholder.size(), ' ');
  out.replace(br, kPlaceholder.size(), t);
  // Gathered only after the ByteRange is filled, since that text is itself among the signed bytes.
  const std::string data = out.substr(0, static_cast<size_t>(b)) + out.substr(static_cast<size_t>(c));
  std::vector<unsigned char> sig;
  if (u.timestamp) {
    if (!tsa) throw std::runtime_error("no time-stamp authority");
    sig = tsa_token(*tsa, data);
  } else {
    if (!id) throw std::runtime_error("no signer");
    sig = sign_with(*id, data);
  }
  const std::string h = hex(sig);
  if (h.size() > gt - lt - 1) throw std::runtime_error("signature larger than the reservation");
  // A shorter signature leaves the remaining reserved digits as zeros, which last_contents_der
  // cuts off again.
  out.replace(lt + 1, h.size(), h);
  return out;
}

std::string covered_by_last(const std::string& pdf) {
  std::smatch m;
  // Allows spaces before the bracket, which the padding in append_raw leaves there.
  std::regex re(R"(/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\])");
  long long r[4] = {-1, -1, -1, -1};
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), re); it != std::sregex_iterator(); ++it)
    for (int i = 0; i < 4; ++i) r[i] = std::stoll((*it)[i + 1].str());
  if (r[0] < 0) return {};
  return pdf.substr(static_cast<size_t>(r[0]), static_cast<size_t>(r[1])) +
         pdf.substr(static_cast<size_t>(r[2]), static_cast<size_t>(r[3]));
}

std::string last_contents_der(const std::string& pdf) {
  const size_t contents = pdf.rfind("/Contents");
  if (contents == std::string::npos) return {};
  const size_t lt = pdf.find('<', contents);
  const size_t gt = lt == std::string::npos ? lt : pdf.find('>', lt);
  if (gt == std::string::npos) return {};
  std::string der;
  for (size_t i = lt + 1; i + 1 < gt; i += 2)
    der.push_back(static_cast<char>(std::stoi(pdf.substr(i, 2), nullptr, 16)));
  // Without the cast a length byte such as 0x82 could turn negative as a char and become a huge
  // size.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(der[i]); };
  if (der.size() < 2) return {};
  size_t len = byte(1), head = 2;
  // Long form: the low seven bits count the length bytes that follow. 30 82 05 DC has two, giving
  // 1500, so with its four-byte header the element is 1504 bytes. A count of zero, the indefinite
  // form, or above four yields an empty result.
  if (len & 0x80) {
    const size_t n = len & 0x7f;
    if (n == 0 || n > 4 || der.size() < 2 + n) return {};
    len = 0;
    for (size_t i = 0; i < n; ++i) len = (len << 8) | byte(2 + i);
    head += n;
  }
  if (head + len > der.size()) return {};
  der.resize(head + len);
  return der;
}

}  // namespace kvf
