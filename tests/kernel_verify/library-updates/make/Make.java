// Writes the signed fixtures of library-updates/ (see ../README.md): base documents made with
// PDFBox 2 or iText 5, signed or certified with them, then changed by one more incremental
// update, each written the way that library writes it (PDFBox incremental saves with its COS
// API, iText's PdfStamper in append mode, iText's MakeSignature, PDFBox's SignatureInterface).
//
// Usage: java -cp <jars>:. Make <key folder> <output folder>   (make.sh does this)
import com.itextpdf.text.Document;
import com.itextpdf.text.PageSize;
import com.itextpdf.text.Paragraph;
import com.itextpdf.text.Rectangle;
import com.itextpdf.text.pdf.PdfAnnotation;
import com.itextpdf.text.pdf.PdfReader;
import com.itextpdf.text.pdf.PdfSigLockDictionary;
import com.itextpdf.text.pdf.PdfSignatureAppearance;
import com.itextpdf.text.pdf.PdfStamper;
import com.itextpdf.text.pdf.PdfWriter;
import com.itextpdf.text.pdf.security.BouncyCastleDigest;
import com.itextpdf.text.pdf.security.ExternalSignature;
import com.itextpdf.text.pdf.security.MakeSignature;
import com.itextpdf.text.pdf.security.PrivateKeySignature;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileOutputStream;
import java.io.FileReader;
import java.io.IOException;
import java.io.InputStream;
import java.math.BigInteger;
import java.security.MessageDigest;
import java.security.PrivateKey;
import java.security.Security;
import java.security.cert.Certificate;
import java.security.cert.CertificateFactory;
import java.security.cert.X509Certificate;
import java.util.ArrayList;
import java.util.Calendar;
import java.util.Date;
import java.util.List;

import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDPageContentStream;
import org.apache.pdfbox.pdmodel.PDResources;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.font.PDType1Font;
import org.apache.pdfbox.pdmodel.graphics.color.PDColor;
import org.apache.pdfbox.pdmodel.graphics.color.PDDeviceRGB;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotation;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotationSquareCircle;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotationText;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotationWidget;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAppearanceDictionary;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAppearanceStream;
import org.apache.pdfbox.pdmodel.interactive.digitalsignature.PDSignature;
import org.apache.pdfbox.pdmodel.interactive.digitalsignature.SignatureInterface;
import org.apache.pdfbox.pdmodel.interactive.form.PDAcroForm;
import org.apache.pdfbox.pdmodel.interactive.form.PDField;
import org.apache.pdfbox.pdmodel.interactive.form.PDListBox;
import org.apache.pdfbox.pdmodel.interactive.form.PDSignatureField;
import org.apache.pdfbox.pdmodel.interactive.form.PDTextField;
import org.bouncycastle.asn1.ASN1ObjectIdentifier;
import org.bouncycastle.asn1.nist.NISTObjectIdentifiers;
import org.bouncycastle.asn1.x509.AlgorithmIdentifier;
import org.bouncycastle.cert.jcajce.JcaCertStore;
import org.bouncycastle.cms.CMSProcessableByteArray;
import org.bouncycastle.cms.CMSSignedData;
import org.bouncycastle.cms.CMSSignedDataGenerator;
import org.bouncycastle.cms.jcajce.JcaSignerInfoGeneratorBuilder;
import org.bouncycastle.cms.jcajce.JcaSimpleSignerInfoGeneratorBuilder;
import org.bouncycastle.jce.provider.BouncyCastleProvider;
import org.bouncycastle.openssl.PEMParser;
import org.bouncycastle.openssl.jcajce.JcaPEMKeyConverter;
import org.bouncycastle.asn1.pkcs.PrivateKeyInfo;
import org.bouncycastle.operator.ContentSigner;
import org.bouncycastle.operator.jcajce.JcaContentSignerBuilder;
import org.bouncycastle.operator.jcajce.JcaDigestCalculatorProviderBuilder;
import org.bouncycastle.tsp.TSPAlgorithms;
import org.bouncycastle.tsp.TimeStampRequest;
import org.bouncycastle.tsp.TimeStampRequestGenerator;
import org.bouncycastle.tsp.TimeStampTokenGenerator;

public class Make {
  static PrivateKey signerKey, tsaKey;
  static X509Certificate signerCert, tsaCert;
  static String out;
  static int tmpCount = 0;

  public static void main(String[] args) throws Exception {
    Security.addProvider(new BouncyCastleProvider());
    String keys = args[0];
    out = args[1];
    signerKey = readKey(keys + "/signer.key");
    signerCert = readCert(keys + "/signer.pem");
    tsaKey = readKey(keys + "/tsa.key");
    tsaCert = readCert(keys + "/tsa.pem");

    tagged();
    choice();
    annotationsDeleted();
    inheritedBox();
    lockPermissions();
    timeStampWidgets();
    actionsOnNewWidgets();
    fieldLockBypass();
  }

  // ------------------------------------------------------------------ the cases

  // A tagged document signed twice: the second, visible signature does the structure
  // bookkeeping its widget needs; the twin also gives an existing element an /Alt.
  static void tagged() throws Exception {
    String base = taggedBase();
    String l0 = pdfboxSign(base, 0, false, null);
    String p2 = pdfboxSign(base, 2, false, null);
    save("tagged-sig2-L0.pdf", pdfboxSign(l0, 0, false, (doc, w) -> tagWidget(doc, w, false)));
    save("tagged-sig2-P2.pdf", pdfboxSign(p2, 0, false, (doc, w) -> tagWidget(doc, w, false)));
    save("tagged-sig2-alt-L0.pdf", pdfboxSign(l0, 0, false, (doc, w) -> tagWidget(doc, w, true)));
  }

  // A list box certified at P=2 and filled by PDFBox; the twin also changes its options.
  static void choice() throws Exception {
    String p2 = pdfboxSign(formBase(false), 2, false, null);
    save("choice-fill-P2.pdf", pdfboxUpdate(p2, doc -> {
      PDListBox lb = (PDListBox) doc.getDocumentCatalog().getAcroForm().getField("Colour");
      lb.setValue(List.of("Green", "Blue"));
      touchField(doc, lb);
    }));
    save("choice-opt-P2.pdf", pdfboxUpdate(p2, doc -> {
      PDListBox lb = (PDListBox) doc.getDocumentCatalog().getAcroForm().getField("Colour");
      lb.setOptions(List.of("Red", "Green", "Blue", "Black"));
      lb.setValue(List.of("Green", "Black"));
      touchField(doc, lb);
    }));
  }

  // The square annotation removed from the page after a P=3, P=2 and no certification; and
  // the signed signature's widget removed at P=3.
  static void annotationsDeleted() throws Exception {
    String base = formBase(false);
    for (int p : new int[] {3, 0, 2}) {
      String signed = pdfboxSign(base, p, false, null);
      save("annot-delete-" + level(p) + ".pdf", pdfboxUpdate(signed, doc -> removeAnnot(doc, "Square")));
    }
    String p3 = pdfboxSign(base, 3, false, null);
    save("sigwidget-delete-P3.pdf", pdfboxUpdate(p3, doc -> removeAnnot(doc, "Widget/Sig")));
  }

  // A page whose MediaBox and Resources come from /Pages, certified at P=3: iText's append
  // mode adds a note; the twin (PDFBox) adds one and gives the page a box of its own.
  static void inheritedBox() throws Exception {
    String p3 = pdfboxSign(formBase(true), 3, false, null);
    String it = tmp();
    try (FileOutputStream fos = new FileOutputStream(it)) {
      PdfReader r = new PdfReader(p3);
      PdfStamper st = new PdfStamper(r, fos, '\0', true);
      PdfAnnotation a = PdfAnnotation.createText(st.getWriter(), new Rectangle(480, 600, 500, 620), "Reviewer",
                                                 "Amount checked", false, "Comment");
      st.addAnnotation(a, 1);
      st.close();
      r.close();
    }
    save("it-annot-inherited-P3.pdf", it);
    save("annot-box-differs-P3.pdf", pdfboxUpdate(p3, doc -> {
      PDPage page = doc.getPage(0);
      page.setMediaBox(new PDRectangle(0, 0, 612, 792));
      addNote(doc, page);
    }));
  }

  // Signature fields locked by iText with /Lock /Action /All and P 1, 2 or 3, then an
  // annotation or a second signature.
  static void lockPermissions() throws Exception {
    String base = formBase(false);
    String p1 = itextSign(base, PdfSignatureAppearance.NOT_CERTIFIED,
                          new PdfSigLockDictionary(PdfSigLockDictionary.LockPermissions.NO_CHANGES_ALLOWED));
    String p2 = itextSign(base, PdfSignatureAppearance.NOT_CERTIFIED,
                          new PdfSigLockDictionary(PdfSigLockDictionary.LockPermissions.FORM_FILLING));
    String p3 = itextSign(base, PdfSignatureAppearance.NOT_CERTIFIED,
                          new PdfSigLockDictionary(PdfSigLockDictionary.LockPermissions.FORM_FILLING_AND_ANNOTATION));
    save("lock-p1-annot-L0.pdf", pdfboxUpdate(p1, doc -> addNote(doc, doc.getPage(0))));
    save("lock-p1-sig-L0.pdf", pdfboxSign(p1, 0, false, null));
    save("lock-p2-sig-L0.pdf", pdfboxSign(p2, 0, false, null));
    save("lock-p3-annot-L0.pdf", pdfboxUpdate(p3, doc -> addNote(doc, doc.getPage(0))));
  }

  // Document time stamps after a P=1 certification whose widget has an area over the text:
  // printed (NoView + Print) and hidden.
  static void timeStampWidgets() throws Exception {
    String p1 = pdfboxSign(formBase(false), 1, false, null);
    save("ts-printed-P1.pdf", pdfboxSign(p1, 0, true, (doc, w) -> coverText(doc, w, 36)));
    save("ts-hidden-P1.pdf", pdfboxSign(p1, 0, true, (doc, w) -> coverText(doc, w, 2)));
  }

  // A script on the widget of a new signature (P=2) or document time stamp (P=1).
  static void actionsOnNewWidgets() throws Exception {
    String base = formBase(false);
    String p2 = pdfboxSign(base, 2, false, null);
    save("sig-aa-direct-P2.pdf", pdfboxSign(p2, 0, false, (doc, w) -> w.getCOSObject().setItem(COSName.AA, script(false))));
    save("sig-aa-indirect-P2.pdf", pdfboxSign(p2, 0, false, (doc, w) -> {
      COSObject aa = new COSObject(script(true));
      w.getCOSObject().setItem(COSName.AA, aa);
    }));
    String p1 = pdfboxSign(base, 1, false, null);
    save("ts-aa-P1.pdf", pdfboxSign(p1, 0, true, (doc, w) -> w.getCOSObject().setItem(COSName.AA, script(false))));
  }

  // An approval signature (iText) locks Amount; PDFBox adds a second field named Amount over
  // it. And a new text field after a P=3 certification.
  static void fieldLockBypass() throws Exception {
    String base = formBase(false);
    String locked = itextSign(base, PdfSignatureAppearance.NOT_CERTIFIED,
                              new PdfSigLockDictionary(PdfSigLockDictionary.LockAction.INCLUDE, "Amount"));
    save("lock-samename-L0.pdf", pdfboxUpdate(locked, doc -> {
      PDAcroForm form = doc.getDocumentCatalog().getAcroForm();
      PDRectangle over = form.getField("Amount").getWidgets().get(0).getRectangle();
      addTextField(doc, form, doc.getPage(0), "Amount", "900", over);
    }));
    String p3 = pdfboxSign(base, 3, false, null);
    save("textfield-P3.pdf", pdfboxUpdate(p3, doc -> {
      PDAcroForm form = doc.getDocumentCatalog().getAcroForm();
      addTextField(doc, form, doc.getPage(0), "Remark", "Paid", new PDRectangle(72, 520, 200, 20));
    }));
  }

  // ------------------------------------------------------------------ base documents

  // One A4 page "The buyer pays 100 EUR." with text fields Name (Alice) and Amount (100), a
  // multi-select list box Colour (Red | Green | Blue, Red chosen), a note and a square. With
  // `inherited`, the page's MediaBox and Resources sit on /Pages.
  static String formBase(boolean inherited) throws Exception {
    String path = tmp();
    try (PDDocument doc = new PDDocument()) {
      PDPage page = new PDPage(PDRectangle.A4);
      doc.addPage(page);
      PDResources res = new PDResources();
      COSName f1 = res.add(PDType1Font.HELVETICA);
      page.setResources(res);
      try (PDPageContentStream cs = new PDPageContentStream(doc, page)) {
        cs.beginText();
        cs.setFont(PDType1Font.HELVETICA, 14);
        cs.newLineAtOffset(72, 760);
        cs.showText("The buyer pays 100 EUR.");
        cs.endText();
      }
      PDAcroForm form = new PDAcroForm(doc);
      doc.getDocumentCatalog().setAcroForm(form);
      PDResources dr = new PDResources();
      dr.put(COSName.getPDFName("Helv"), PDType1Font.HELVETICA);
      form.setDefaultResources(dr);
      form.setDefaultAppearance("/Helv 0 Tf 0 g");
      addTextField(doc, form, page, "Name", "Alice", new PDRectangle(72, 700, 200, 20));
      addTextField(doc, form, page, "Amount", "100", new PDRectangle(72, 670, 200, 20));
      PDListBox lb = new PDListBox(form);
      lb.setPartialName("Colour");
      lb.setMultiSelect(true);
      lb.setDefaultAppearance("/Helv 10 Tf 0 g");
      lb.setOptions(List.of("Red", "Green", "Blue"));
      PDAnnotationWidget lw = lb.getWidgets().get(0);
      lw.setRectangle(new PDRectangle(72, 580, 120, 60));
      lw.setPage(page);
      lw.setPrinted(true);
      page.getAnnotations().add(lw);
      form.getFields().add(lb);
      lb.setValue(List.of("Red"));
      PDAnnotationText note = new PDAnnotationText();
      note.setRectangle(new PDRectangle(400, 760, 20, 20));
      note.setContents("Check the amount");
      note.setColor(new PDColor(new float[] {1, 1, 0}, PDDeviceRGB.INSTANCE));
      note.setPrinted(true);
      note.constructAppearances(doc);
      page.getAnnotations().add(note);
      PDAnnotationSquareCircle square = new PDAnnotationSquareCircle(PDAnnotationSquareCircle.SUB_TYPE_SQUARE);
      square.setRectangle(new PDRectangle(300, 650, 150, 60));
      square.setColor(new PDColor(new float[] {1, 0, 0}, PDDeviceRGB.INSTANCE));
      square.setPrinted(true);
      square.constructAppearances(doc);
      page.getAnnotations().add(square);
      if (inherited) {
        COSDictionary pages = doc.getPages().getCOSObject();
        pages.setItem(COSName.MEDIA_BOX, page.getCOSObject().getItem(COSName.MEDIA_BOX));
        pages.setItem(COSName.RESOURCES, page.getCOSObject().getItem(COSName.RESOURCES));
        page.getCOSObject().removeItem(COSName.MEDIA_BOX);
        page.getCOSObject().removeItem(COSName.RESOURCES);
      }
      doc.save(path);
    }
    return path;
  }

  // A tagged document written by iText 5 (PdfWriter.setTagged): two paragraphs, each a /P
  // element over marked content, and the parent tree of the page.
  static String taggedBase() throws Exception {
    String path = tmp();
    Document d = new Document(PageSize.A4);
    PdfWriter w = PdfWriter.getInstance(d, new FileOutputStream(path));
    w.setTagged();
    d.open();
    d.add(new Paragraph("The buyer pays 100 EUR."));
    d.add(new Paragraph("Payment within 30 days."));
    d.close();
    return path;
  }

  // ------------------------------------------------------------------ updates

  interface DocEdit { void apply(PDDocument doc) throws Exception; }
  interface WidgetEdit { void apply(PDDocument doc, PDAnnotationWidget widget) throws Exception; }

  // One unsigned incremental update written by PDFBox.
  static String pdfboxUpdate(String in, DocEdit edit) throws Exception {
    String path = tmp();
    try (PDDocument doc = PDDocument.load(new File(in)); FileOutputStream fos = new FileOutputStream(path)) {
      edit.apply(doc);
      doc.getDocumentCatalog().getCOSObject().setNeedToBeUpdated(true);
      doc.saveIncremental(fos);
    }
    return path;
  }

  // A signature (or with `timeStamp` a document time stamp) added by PDFBox in a new field; with
  // p > 0 it certifies the document at that level. `edit` may change the widget (and whatever
  // else) in the same update before it is signed.
  static String pdfboxSign(String in, int p, boolean timeStamp, WidgetEdit edit) throws Exception {
    String path = tmp();
    try (PDDocument doc = PDDocument.load(new File(in)); FileOutputStream fos = new FileOutputStream(path)) {
      PDSignature sig = new PDSignature();
      sig.setFilter(PDSignature.FILTER_ADOBE_PPKLITE);
      if (timeStamp) {
        sig.setType(COSName.DOC_TIME_STAMP);
        sig.setSubFilter(COSName.getPDFName("ETSI.RFC3161"));
      } else {
        sig.setSubFilter(PDSignature.SUBFILTER_ADBE_PKCS7_DETACHED);
        sig.setName("Fixture Signer");
        sig.setReason("Fixture");
        sig.setSignDate(Calendar.getInstance());
      }
      if (p > 0) certify(doc, sig, p);
      SignatureInterface signer = timeStamp ? Make::timeStampToken : Make::cms;
      doc.addSignature(sig, signer);
      PDSignatureField field = null;
      for (PDField f : doc.getDocumentCatalog().getAcroForm().getFieldTree())
        if (f instanceof PDSignatureField && ((PDSignatureField) f).getSignature() != null &&
            ((PDSignatureField) f).getSignature().getCOSObject() == sig.getCOSObject())
          field = (PDSignatureField) f;
      if (field == null) throw new IllegalStateException("the new signature field was not found");
      // PDFBox 2.0.27 leaves a signature field it makes without a visual template off the
      // page's /Annots; a signer that lists its widget there (as viewers expect) adds it, and
      // the incremental save reaches a page only through marked page tree nodes.
      PDAnnotationWidget widget = field.getWidgets().get(0);
      PDPage page = widget.getPage() != null ? widget.getPage() : doc.getPage(0);
      List<PDAnnotation> annots = new ArrayList<>(page.getAnnotations());
      boolean listed = false;
      for (PDAnnotation a : annots) listed = listed || a.getCOSObject() == widget.getCOSObject();
      if (!listed) {
        annots.add(widget);
        page.setAnnotations(annots);
      }
      touchPage(doc, page);
      if (edit != null) {
        PDAnnotationWidget w = field.getWidgets().get(0);
        edit.apply(doc, w);
        w.getCOSObject().setNeedToBeUpdated(true);
      }
      doc.saveIncremental(fos);
    }
    return path;
  }

  // The DocMDP transform of a certifying signature, and the catalog's /Perms naming it.
  static void certify(PDDocument doc, PDSignature sig, int p) {
    COSDictionary params = new COSDictionary();
    params.setItem(COSName.TYPE, COSName.getPDFName("TransformParams"));
    params.setInt(COSName.P, p);
    params.setName(COSName.V, "1.2");
    COSDictionary ref = new COSDictionary();
    ref.setItem(COSName.TYPE, COSName.getPDFName("SigRef"));
    ref.setItem(COSName.getPDFName("TransformMethod"), COSName.DOCMDP);
    ref.setItem(COSName.getPDFName("DigestMethod"), COSName.getPDFName("SHA256"));
    ref.setItem(COSName.getPDFName("TransformParams"), params);
    COSArray refs = new COSArray();
    refs.add(ref);
    sig.getCOSObject().setItem(COSName.getPDFName("Reference"), refs);
    COSDictionary catalog = doc.getDocumentCatalog().getCOSObject();
    COSDictionary perms = new COSDictionary();
    perms.setItem(COSName.DOCMDP, sig);
    catalog.setItem(COSName.PERMS, perms);
    catalog.setNeedToBeUpdated(true);
  }

  // An approval signature made by iText 5 in a new visible field "Approval" with its field
  // lock (iText writes the field's /Lock and the signature's FieldMDP reference).
  static String itextSign(String in, int certification, PdfSigLockDictionary lock) throws Exception {
    String path = tmp();
    try (FileOutputStream fos = new FileOutputStream(path)) {
      PdfReader r = new PdfReader(in);
      PdfStamper st = PdfStamper.createSignature(r, fos, '\0', null, true);
      PdfSignatureAppearance ap = st.getSignatureAppearance();
      ap.setReason("Approval");
      ap.setCertificationLevel(certification);
      ap.setVisibleSignature(new Rectangle(300, 560, 500, 620), 1, "Approval");
      ap.setFieldLockDict(lock);
      ExternalSignature es = new PrivateKeySignature(signerKey, "SHA-256", "BC");
      MakeSignature.signDetached(ap, new BouncyCastleDigest(), es, new Certificate[] {signerCert}, null, null, null,
                                 0, MakeSignature.CryptoStandard.CMS);
      r.close();
    }
    return path;
  }

  // The widget of a second signature in a tagged document, with what its structure needs: a
  // /Form element holding an object reference to it under the document's element, the parent
  // tree's new pair, the root's next key and the page's tab order. With `alsoAlt`, the first
  // paragraph's element gets an /Alt as well.
  static void tagWidget(PDDocument doc, PDAnnotationWidget w, boolean alsoAlt) throws Exception {
    PDPage page = doc.getPage(0);
    w.setRectangle(new PDRectangle(350, 720, 200, 50));
    w.setAppearance(box(doc, 200, 50, "Signed: Fixture Signer"));
    COSDictionary root = doc.getDocumentCatalog().getCOSObject().getCOSDictionary(COSName.STRUCT_TREE_ROOT);
    COSDictionary parentTree = root.getCOSDictionary(COSName.PARENT_TREE);
    COSArray nums = (COSArray) parentTree.getDictionaryObject(COSName.NUMS);
    int key = root.getInt(COSName.PARENT_TREE_NEXT_KEY, -1);
    if (key < 0) {
      for (int i = 0; i + 1 < nums.size(); i += 2) key = Math.max(key, ((COSInteger) nums.getObject(i)).intValue());
      key += 1;
    }
    COSDictionary docElem = firstElement(root.getDictionaryObject(COSName.K));
    COSDictionary objr = new COSDictionary();
    objr.setItem(COSName.TYPE, COSName.getPDFName("OBJR"));
    objr.setItem(COSName.getPDFName("Obj"), w);
    objr.setItem(COSName.PG, page);
    COSDictionary form = new COSDictionary();
    form.setItem(COSName.TYPE, COSName.getPDFName("StructElem"));
    form.setItem(COSName.S, COSName.getPDFName("Form"));
    form.setItem(COSName.P, docElem);
    form.setItem(COSName.PG, page);
    form.setItem(COSName.K, objr);
    COSObject formRef = new COSObject(form);
    COSBase kids = docElem.getDictionaryObject(COSName.K);
    COSArray k;
    if (kids instanceof COSArray) {
      k = (COSArray) kids;
    } else {
      k = new COSArray();
      if (kids != null) k.add(docElem.getItem(COSName.K));
      docElem.setItem(COSName.K, k);
    }
    k.add(formRef);
    k.setNeedToBeUpdated(true);
    nums.add(COSInteger.get(key));
    nums.add(formRef);
    nums.setNeedToBeUpdated(true);
    w.getCOSObject().setInt(COSName.STRUCT_PARENT, key);
    root.setInt(COSName.PARENT_TREE_NEXT_KEY, key + 1);
    page.getCOSObject().setItem(COSName.getPDFName("Tabs"), COSName.S);
    if (alsoAlt) {
      COSDictionary para = null;
      for (int i = 0; i < k.size() && para == null; ++i) {
        COSBase e = k.getObject(i);
        if (e instanceof COSDictionary && COSName.P.equals(((COSDictionary) e).getCOSName(COSName.S))) para = (COSDictionary) e;
      }
      if (para == null) throw new IllegalStateException("no paragraph element");
      para.setString(COSName.ALT, "The buyer pays 900 EUR.");
      para.setNeedToBeUpdated(true);
    }
    root.setNeedToBeUpdated(true);
    parentTree.setNeedToBeUpdated(true);
    docElem.setNeedToBeUpdated(true);
    touchPage(doc, page);
  }

  // The first structure element under the root's /K (iText: the /Document element).
  static COSDictionary firstElement(COSBase k) {
    if (k instanceof COSObject) k = ((COSObject) k).getObject();
    if (k instanceof COSArray) return firstElement(((COSArray) k).getObject(0));
    return (COSDictionary) k;
  }

  // A time stamp's widget with an area over the signed text and a drawn appearance, with the
  // flags `f`.
  static void coverText(PDDocument doc, PDAnnotationWidget w, int f) throws Exception {
    w.setRectangle(new PDRectangle(72, 750, 250, 30));
    w.setAppearance(box(doc, 250, 30, "The buyer pays 900 EUR."));
    w.getCOSObject().setInt(COSName.F, f);
  }

  // An additional-actions dictionary whose page-open entry runs JavaScript; with `indirect`
  // the action is an object of its own.
  static COSDictionary script(boolean indirect) throws IOException {
    COSDictionary js = new COSDictionary();
    js.setItem(COSName.TYPE, COSName.getPDFName("Action"));
    js.setItem(COSName.S, COSName.JAVA_SCRIPT);
    js.setItem(COSName.JS, new COSString("app.alert('Amount confirmed');"));
    COSDictionary aa = new COSDictionary();
    aa.setItem(COSName.getPDFName("PO"), indirect ? new COSObject(js) : js);
    // PDFBox writes every dictionary it has no direct mark for as an object of its own.
    js.setDirect(!indirect);
    aa.setDirect(!indirect);
    return aa;
  }

  static void removeAnnot(PDDocument doc, String which) throws Exception {
    PDPage page = doc.getPage(0);
    List<PDAnnotation> annots = new ArrayList<>(page.getAnnotations());
    PDAnnotation gone = null;
    for (PDAnnotation a : annots) {
      if (which.equals("Square") && a instanceof PDAnnotationSquareCircle) gone = a;
      if (which.equals("Widget/Sig") && a instanceof PDAnnotationWidget &&
          COSName.SIG.equals(a.getCOSObject().getCOSName(COSName.FT)))
        gone = a;
    }
    if (gone == null) throw new IllegalStateException("no " + which + " annotation");
    annots.remove(gone);
    page.setAnnotations(annots);
    touchPage(doc, page);
  }

  static void addNote(PDDocument doc, PDPage page) throws Exception {
    PDAnnotationText note = new PDAnnotationText();
    note.setRectangle(new PDRectangle(480, 600, 20, 20));
    note.setContents("Amount checked");
    note.setPrinted(true);
    note.constructAppearances(doc);
    List<PDAnnotation> annots = new ArrayList<>(page.getAnnotations());
    annots.add(note);
    page.setAnnotations(annots);
    touchPage(doc, page);
  }

  // A text field with one widget on `page`, listed in the form and the page, holding `value`
  // with the appearance PDFBox makes for it.
  static void addTextField(PDDocument doc, PDAcroForm form, PDPage page, String name, String value, PDRectangle r)
      throws IOException {
    PDTextField f = new PDTextField(form);
    f.setPartialName(name);
    f.setDefaultAppearance("/Helv 12 Tf 0 g");
    PDAnnotationWidget w = f.getWidgets().get(0);
    w.setRectangle(r);
    w.setPage(page);
    w.setPrinted(true);
    List<PDAnnotation> annots = new ArrayList<>(page.getAnnotations());
    annots.add(w);
    page.setAnnotations(annots);
    List<PDField> fields = new ArrayList<>(form.getFields());
    fields.add(f);
    form.setFields(fields);
    f.setValue(value);
    form.getCOSObject().setNeedToBeUpdated(true);
    touchPage(doc, page);
  }


  // Marks a page and the page tree above it for the incremental save.
  static void touchPage(PDDocument doc, PDPage page) {
    page.getCOSObject().setNeedToBeUpdated(true);
    for (COSDictionary d = page.getCOSObject().getCOSDictionary(COSName.PARENT); d != null;
         d = d.getCOSDictionary(COSName.PARENT))
      d.setNeedToBeUpdated(true);
    doc.getDocumentCatalog().getCOSObject().setNeedToBeUpdated(true);
  }

  // Marks a filled field, its widgets and the form for the incremental save.
  static void touchField(PDDocument doc, PDField f) {
    f.getCOSObject().setNeedToBeUpdated(true);
    for (PDAnnotationWidget w : f.getWidgets()) {
      w.getCOSObject().setNeedToBeUpdated(true);
      if (w.getAppearance() != null) w.getAppearance().getCOSObject().setNeedToBeUpdated(true);
    }
    doc.getDocumentCatalog().getAcroForm().getCOSObject().setNeedToBeUpdated(true);
    doc.getDocumentCatalog().getCOSObject().setNeedToBeUpdated(true);
  }

  static PDAppearanceDictionary box(PDDocument doc, float w, float h, String text) throws IOException {
    PDAppearanceStream s = new PDAppearanceStream(doc);
    s.setBBox(new PDRectangle(w, h));
    s.setResources(new PDResources());
    try (PDPageContentStream cs = new PDPageContentStream(doc, s)) {
      cs.setNonStrokingColor(1f, 1f, 1f);
      cs.addRect(0, 0, w, h);
      cs.fill();
      cs.setNonStrokingColor(0f, 0f, 0f);
      cs.beginText();
      cs.setFont(PDType1Font.HELVETICA, 14);
      cs.newLineAtOffset(2, h / 2 - 5);
      cs.showText(text);
      cs.endText();
    }
    PDAppearanceDictionary ap = new PDAppearanceDictionary();
    ap.setNormalAppearance(s);
    return ap;
  }

  // ------------------------------------------------------------------ signing

  // Detached CMS (SHA-256, RSA) over the covered bytes, with the signer's certificate.
  static byte[] cms(InputStream content) throws IOException {
    try {
      CMSSignedDataGenerator gen = new CMSSignedDataGenerator();
      ContentSigner cs = new JcaContentSignerBuilder("SHA256withRSA").build(signerKey);
      gen.addSignerInfoGenerator(
          new JcaSignerInfoGeneratorBuilder(new JcaDigestCalculatorProviderBuilder().build()).build(cs, signerCert));
      gen.addCertificates(new JcaCertStore(List.of(signerCert)));
      CMSSignedData signed = gen.generate(new CMSProcessableByteArray(content.readAllBytes()), false);
      return signed.getEncoded();
    } catch (Exception e) {
      throw new IOException(e);
    }
  }

  // An RFC 3161 token of the test authority over the SHA-256 of the covered bytes.
  static byte[] timeStampToken(InputStream content) throws IOException {
    try {
      byte[] digest = MessageDigest.getInstance("SHA-256").digest(content.readAllBytes());
      TimeStampTokenGenerator tg = new TimeStampTokenGenerator(
          new JcaSimpleSignerInfoGeneratorBuilder().build("SHA256withRSA", tsaKey, tsaCert),
          new JcaDigestCalculatorProviderBuilder().build().get(new AlgorithmIdentifier(NISTObjectIdentifiers.id_sha256)),
          new ASN1ObjectIdentifier("1.3.6.1.4.1.99999.1.1"));
      tg.addCertificates(new JcaCertStore(List.of(tsaCert)));
      TimeStampRequestGenerator rg = new TimeStampRequestGenerator();
      rg.setCertReq(true);
      TimeStampRequest req = rg.generate(TSPAlgorithms.SHA256, digest, BigInteger.valueOf(System.nanoTime()));
      return tg.generate(req, BigInteger.valueOf(System.currentTimeMillis()), new Date()).getEncoded();
    } catch (Exception e) {
      throw new IOException(e);
    }
  }

  // ------------------------------------------------------------------ files

  static PrivateKey readKey(String path) throws Exception {
    try (PEMParser p = new PEMParser(new FileReader(path))) {
      return new JcaPEMKeyConverter().getPrivateKey((PrivateKeyInfo) p.readObject());
    }
  }

  static X509Certificate readCert(String path) throws Exception {
    try (InputStream in = new java.io.FileInputStream(path)) {
      return (X509Certificate) CertificateFactory.getInstance("X.509").generateCertificate(in);
    }
  }

  static String level(int p) { return p == 0 ? "L0" : "P" + p; }

  static String tmp() {
    return out + "/.tmp-" + (tmpCount++) + ".pdf";
  }

  static void save(String name, String from) throws IOException {
    File f = new File(from);
    if (!f.renameTo(new File(out + "/" + name))) throw new IOException("cannot write " + name);
    System.out.println(name);
  }
}
