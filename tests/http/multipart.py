# Parses multipart/form-data bodies with Python's email package, as a server would.
# argv: triples of body file, Content-Type header value and output folder. For each body,
# <folder>/parts.txt gets one line per part ("name filename content-type") and each part's
# bytes go to <folder>/<index>.bin; a body that is not a clean multipart body fails the run.
import sys
from email import policy
from email.parser import BytesParser

args = sys.argv[1:]
for body_path, content_type, folder in zip(args[0::3], args[1::3], args[2::3]):
    body = open(body_path, "rb").read()
    head = b"Content-Type: " + content_type.encode() + b"\r\n\r\n"
    msg = BytesParser(policy=policy.HTTP).parsebytes(head + body)
    if not msg.is_multipart() or msg.defects:
        sys.exit("%s: not a clean multipart body: %r" % (body_path, msg.defects))
    lines = []
    for i, part in enumerate(msg.iter_parts()):
        if part.defects:
            sys.exit("%s part %d: %r" % (body_path, i, part.defects))
        open("%s/%d.bin" % (folder, i), "wb").write(part.get_payload(decode=True))
        lines.append("%s %s %s\n" % (part.get_param("name", header="content-disposition"),
                                     part.get_filename() or "-", part.get_content_type()))
    open(folder + "/parts.txt", "w").writelines(lines)
