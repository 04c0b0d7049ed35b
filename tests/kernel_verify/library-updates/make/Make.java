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
import com.itextpdf.text.pdf.PdfArray;
import com.itextpdf.text.pdf.PdfIndirectReference;
import com.itextpdf.text.pdf.PdfNumber;
import com.itextpdf.text.pdf.PdfDeveloperExtension;
import com.itextpdf.text.pdf.PdfDictionary;
import com.itextpdf.text.pdf.PdfName;
import com.itextpdf.text.pdf.PdfSignature;
import com.itextpdf.text.pdf.PdfString;
import com.itextpdf.text.pdf.PdfReader;
import com.itextpdf.text.pdf.PdfSigLockDictionary;
import com.itextpdf.text.pdf.PdfSignatureAppearance;
import com.itextpdf.text.pdf.PdfStamper;
import com.itextpdf.text.pdf.PdfWriter;
import com.itextpdf.text.pdf.security.BouncyCastleDigest;
import com.itextpdf.text.pdf.security.ExternalSignature;
import com.itextpdf.text.pdf.security.MakeSignature;
import com.itextpdf.text.pdf.security.LtvTimestamp;
import com.itextpdf.text.pdf.security.PrivateKeySignature;
import com.itextpdf.text.pdf.security.TSAClient;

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
import org.apache.pdfbox.cos.COSStream;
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
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAppearanceCharacteristicsDictionary;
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
  static String loForm;
  static int tmpCount = 0;

  public static void main(String[] args) throws Exception {
    Security.addProvider(new BouncyCastleProvider());
    String keys = args[0];
    out = args[1];
    signerKey = readKey(keys + "/signer.key");
    signerCert = readCert(keys + "/signer.pem");
    tsaKey = readKey(keys + "/tsa.key");
    tsaCert = readCert(keys + "/tsa.pem");

    loForm = args.length > 2 ? args[2] : null;
    // The groups named after the folders make all of them; one name remakes that group only.
    List<String> only = args.length > 3 ? List.of(args).subList(3, args.length) : List.of();
    String[] groups = {"tagged", "choice", "annotationsDeleted", "inheritedBox", "lockPermissions",
                       "timeStampWidgets", "actionsOnNewWidgets", "fieldLockBypass", "reusedSignatureValue",
                       "relistedWidget", "deepLock", "toggleNoView", "annotationOrder", "pageEntriesAtP1",
                       "itextLongTerm", "sharedFonts", "excludeLock", "annotationsAtP3", "taggedAnnotations",
                       "itextTaggedAnnotations"};
    for (String g : groups) {
      if (!only.isEmpty() && !only.contains(g)) continue;
      Make.class.getDeclaredMethod(g).invoke(null);
    }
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

  // A second field naming the existing signature as its value, drawn over the signed text: a new
  // signature field, the field of a document time stamp made before, and a note rewritten into
  // a signature widget. The twin changes the note and leaves it a note.
  static void reusedSignatureValue() throws Exception {
    String l0 = pdfboxSign(formBase(false), 0, false, null);
    save("reuse-sigv-new-L0.pdf", pdfboxUpdate(l0, doc -> {
      PDAcroForm form = doc.getDocumentCatalog().getAcroForm();
      PDSignatureField f = new PDSignatureField(form);
      f.setPartialName("Seal2");
      f.getCOSObject().setItem(COSName.V, signatureValue(doc, 0));
      PDAnnotationWidget w = f.getWidgets().get(0);
      PDPage page = doc.getPage(0);
      w.setPage(page);
      coverText(doc, w, 4);
      addToPage(doc, page, w);
      List<PDField> fields = new ArrayList<>(form.getFields());
      fields.add(f);
      form.setFields(fields);
      form.getCOSObject().setNeedToBeUpdated(true);
    }));
    // The same with an empty visible signature field Approval in the base, "signed" by pointing
    // its /V at the existing signature.
    String withEmpty = pdfboxRewrite(formBase(false), doc -> {
      PDAcroForm form = doc.getDocumentCatalog().getAcroForm();
      PDSignatureField f = new PDSignatureField(form);
      f.setPartialName("Approval");
      PDAnnotationWidget w = f.getWidgets().get(0);
      w.setRectangle(new PDRectangle(300, 560, 200, 50));
      w.setPage(doc.getPage(0));
      w.setPrinted(true);
      addToPage(doc, doc.getPage(0), w);
      List<PDField> fields = new ArrayList<>(form.getFields());
      fields.add(f);
      form.setFields(fields);
    });
    save("reuse-sigv-empty-L0.pdf", pdfboxUpdate(pdfboxSign(withEmpty, 0, false, null), doc -> {
      COSDictionary approval = doc.getDocumentCatalog().getAcroForm().getField("Approval").getCOSObject();
      approval.setItem(COSName.V, signatureValue(doc, 0));
      PDAnnotationWidget w = new PDAnnotationWidget(approval);
      w.setAppearance(box(doc, 200, 50, "Approved: 900 EUR"));
      written(approval);
    }));
    String stamped = pdfboxSign(l0, 0, true, null);
    save("reuse-sigv-ts-L0.pdf", pdfboxUpdate(stamped, doc -> {
      COSDictionary stamp = signedField(doc, 1);
      stamp.setItem(COSName.V, signatureValue(doc, 0));
      coverText(doc, new PDAnnotationWidget(stamp), 4);
      written(stamp);
    }));
    save("annot-to-sigwidget-L0.pdf", pdfboxUpdate(l0, doc -> {
      COSDictionary note = annotation(doc.getPage(0), "Text");
      for (String k : new String[] {"Contents", "Name", "C"}) note.removeItem(COSName.getPDFName(k));
      note.setItem(COSName.SUBTYPE, COSName.WIDGET);
      note.setItem(COSName.FT, COSName.SIG);
      note.setString(COSName.T, "Seal2");
      note.setItem(COSName.V, signatureValue(doc, 0));
      coverText(doc, new PDAnnotationWidget(note), 4);
      COSDictionary form = doc.getDocumentCatalog().getAcroForm().getCOSObject();
      COSArray fields = (COSArray) form.getDictionaryObject(COSName.FIELDS);
      fields.add(note);
      fields.setNeedToBeUpdated(true);
      form.setNeedToBeUpdated(true);
      written(note);
    }));
    save("annot-modify-L0.pdf", pdfboxUpdate(l0, doc -> {
      PDAnnotationText note = new PDAnnotationText(annotation(doc.getPage(0), "Text"));
      note.setContents("Amount checked twice");
      note.setColor(new PDColor(new float[] {0, 1, 0}, PDDeviceRGB.INSTANCE));
      note.constructAppearances(doc);
      written(note.getCOSObject());
    }));
  }

  // A visible certification (P=2) on page 1 whose widget is listed on page 2 as well; and a
  // second signature shown on page 2.
  static void relistedWidget() throws Exception {
    String p2 = pdfboxSign(formBase(false, true, false), 2, false, (doc, w) -> {
      w.setRectangle(new PDRectangle(300, 560, 200, 50));
      w.setAppearance(box(doc, 200, 50, "Certified: Fixture Signer"));
      w.setPrinted(true);
    });
    save("relist-sigwidget-P2.pdf", pdfboxUpdate(p2, doc -> {
      addToPage(doc, doc.getPage(1), new PDAnnotationWidget(signedField(doc, 0)));
    }));
    // The honest twin: a second, visible signature made on page 2.
    save("sig2-page2-P2.pdf", pdfboxSign(p2, 0, false, (doc, w) -> {
      PDPage one = doc.getPage(0), two = doc.getPage(1);
      List<PDAnnotation> annots = new ArrayList<>(one.getAnnotations());
      annots.removeIf(a -> a.getCOSObject() == w.getCOSObject());
      one.setAnnotations(annots);
      w.setPage(two);
      w.setRectangle(new PDRectangle(300, 560, 200, 50));
      w.setAppearance(box(doc, 200, 50, "Signed: Fixture Signer"));
      w.setPrinted(true);
      addToPage(doc, two, w);
    }));
  }

  // A text field Deep 70 levels down under parents without /T; an iText signature locks all
  // fields (refused when Deep or Amount is filled) or Name only (Deep may be filled).
  static void deepLock() throws Exception {
    String deep = pdfboxRewrite(formBase(false), doc -> {
      PDAcroForm form = doc.getDocumentCatalog().getAcroForm();
      PDPage page = doc.getPage(0);
      PDTextField f = new PDTextField(form);
      f.setPartialName("Deep");
      f.setDefaultAppearance("/Helv 12 Tf 0 g");
      PDAnnotationWidget w = f.getWidgets().get(0);
      w.setRectangle(new PDRectangle(72, 520, 200, 20));
      w.setPage(page);
      w.setPrinted(true);
      addToPage(doc, page, w);
      List<PDField> fields = new ArrayList<>(form.getFields());
      fields.add(f);
      form.setFields(fields);
      f.setValue("100");
      COSDictionary child = f.getCOSObject();
      COSArray top = (COSArray) form.getCOSObject().getDictionaryObject(COSName.FIELDS);
      top.remove(child);
      for (int i = 0; i < 70; ++i) {
        COSDictionary parent = new COSDictionary();
        COSArray kids = new COSArray();
        kids.add(child);
        parent.setItem(COSName.KIDS, kids);
        child.setItem(COSName.PARENT, parent);
        child = parent;
      }
      top.add(child);
    });
    // PDFBox takes a field whose kids have no /T for a terminal field with widgets, so it
    // never reaches Deep: its value and appearance are set through the COS API, the
    // appearance drawn by PDFBox for a field of the same box and default appearance.
    DocEdit fillDeep = doc -> {
      PDAcroForm form = doc.getDocumentCatalog().getAcroForm();
      COSDictionary deepField = null;
      for (COSBase top : form.getCOSObject().getCOSArray(COSName.FIELDS)) {
        COSDictionary d = (COSDictionary) (top instanceof COSObject ? ((COSObject) top).getObject() : top);
        while (d.getDictionaryObject(COSName.T) == null && d.getDictionaryObject(COSName.KIDS) != null)
          d = (COSDictionary) ((COSArray) d.getDictionaryObject(COSName.KIDS)).getObject(0);
        if ("Deep".equals(d.getString(COSName.T))) deepField = d;
      }
      if (deepField == null) throw new IllegalStateException("no field Deep");
      PDTextField drawn = new PDTextField(form);
      drawn.setDefaultAppearance(deepField.getString(COSName.DA));
      drawn.getWidgets().get(0).setRectangle(new PDAnnotationWidget(deepField).getRectangle());
      drawn.setValue("900");
      deepField.setString(COSName.V, "900");
      deepField.setItem(COSName.AP, drawn.getWidgets().get(0).getAppearance());
      for (COSDictionary d = deepField; d != null; d = d.getCOSDictionary(COSName.PARENT)) d.setNeedToBeUpdated(true);
      form.getCOSObject().setNeedToBeUpdated(true);
    };
    String all = itextSign(deep, PdfSignatureAppearance.NOT_CERTIFIED, new PdfSigLockDictionary(PdfSigLockDictionary.LockAction.ALL));
    save("lock-deep-all-L0.pdf", pdfboxUpdate(all, fillDeep));
    // The same lock with a field at the top of the tree changed: what depth alone changes.
    save("lock-all-amount-L0.pdf", pdfboxUpdate(all, doc -> fillText(doc, "Amount", "900")));
    save("lock-deep-name-L0.pdf", pdfboxUpdate(itextSign(deep, PdfSignatureAppearance.NOT_CERTIFIED,
        new PdfSigLockDictionary(PdfSigLockDictionary.LockAction.INCLUDE, "Name")), fillDeep));
  }

  // A document time stamp at P=1 whose widget over the text is NoView + ToggleNoView.
  static void toggleNoView() throws Exception {
    String p1 = pdfboxSign(formBase(false), 1, false, null);
    save("ts-togglenoview-P1.pdf", pdfboxSign(p1, 0, true, (doc, w) -> coverText(doc, w, 288)));
  }

  // The page's annotation list at P=2 with the square listed twice, or with the note and the
  // square swapped; at P=3 a note appended to it.
  static void annotationOrder() throws Exception {
    String p2 = pdfboxSign(formBase(false), 2, false, null);
    save("annot-twice-P2.pdf", pdfboxUpdate(p2, doc -> {
      PDPage page = doc.getPage(0);
      addToPage(doc, page, new PDAnnotationSquareCircle(annotation(page, "Square")));
    }));
    save("annot-reorder-P2.pdf", pdfboxUpdate(p2, doc -> {
      PDPage page = doc.getPage(0);
      List<PDAnnotation> annots = new ArrayList<>(page.getAnnotations());
      int note = -1, square = -1;
      for (int i = 0; i < annots.size(); ++i) {
        if (annots.get(i) instanceof PDAnnotationText) note = i;
        if (annots.get(i) instanceof PDAnnotationSquareCircle) square = i;
      }
      java.util.Collections.swap(annots, note, square);
      page.setAnnotations(annots);
      touchPage(doc, page);
    }));
    String p3 = pdfboxSign(formBase(false), 3, false, null);
    save("annot-append-P3.pdf", pdfboxUpdate(p3, doc -> addNote(doc, doc.getPage(0))));
  }

  // A P=1 certification followed by one page or structure entry and nothing else: the page's
  // /Tabs, the structure root's /ParentTreeNextKey; at P=2 /Tabs alone or with a new signature.
  static void pageEntriesAtP1() throws Exception {
    String p1 = pdfboxSign(formBase(false), 1, false, null);
    save("tabs-P1.pdf", pdfboxUpdate(p1, doc -> {
      PDPage page = doc.getPage(0);
      page.getCOSObject().setItem(COSName.getPDFName("Tabs"), COSName.S);
      touchPage(doc, page);
    }));
    // At P=2 the page may gain /Tabs with the widget of a new signature, not alone.
    String p2 = pdfboxSign(formBase(false), 2, false, null);
    save("tabs-P2.pdf", pdfboxUpdate(p2, doc -> {
      PDPage page = doc.getPage(0);
      page.getCOSObject().setItem(COSName.getPDFName("Tabs"), COSName.S);
      touchPage(doc, page);
    }));
    save("tabs-sig2-P2.pdf", pdfboxSign(p2, 0, false, (doc, w) -> {
      w.setRectangle(new PDRectangle(300, 560, 200, 50));
      w.setAppearance(box(doc, 200, 50, "Signed: Fixture Signer"));
      w.setPrinted(true);
      doc.getPage(0).getCOSObject().setItem(COSName.getPDFName("Tabs"), COSName.S);
    }));
    String tagged = pdfboxSign(taggedBase(), 1, false, null);
    save("tagged-nextkey-P1.pdf", pdfboxUpdate(tagged, doc -> {
      COSDictionary root = doc.getDocumentCatalog().getCOSObject().getCOSDictionary(COSName.STRUCT_TREE_ROOT);
      root.setInt(COSName.PARENT_TREE_NEXT_KEY, root.getInt(COSName.PARENT_TREE_NEXT_KEY, 1) + 5);
      root.setNeedToBeUpdated(true);
    }));
  }

  // iText 5's long-term steps after its own signature: the DSS and a document time stamp in one
  // update (LtvVerification + LtvTimestamp), after a P=1 certification or an approval signature;
  // the twin's time stamp has a visible widget over the text. The DSS step alone rewrites
  // /Info /Producer; PDFBox changing /Info alone at P=1 is the twin.
  static void itextLongTerm() throws Exception {
    String base = formBase(false, false, true);
    String p1 = itextSign(base, PdfSignatureAppearance.CERTIFIED_NO_CHANGES_ALLOWED, null);
    String l0 = itextSign(base, PdfSignatureAppearance.NOT_CERTIFIED, null);
    save("it-lta-P1.pdf", itextLongTermUpdate(p1, true, false));
    save("it-lta-L0.pdf", itextLongTermUpdate(l0, true, false));
    save("it-lta-cover-P1.pdf", itextLongTermUpdate(p1, true, true));
    String dss = itextLongTermUpdate(p1, false, false);
    save("it-dss-info-P1.pdf", dss);
    // iText 5 writes no /H on the widgets it makes (later writers do): the same steps with
    // PDFBox's time stamp whose widget has /H and /MK, and a second signature at P=2 whose
    // widget has /H and /C.
    String dssCopy = tmp();
    java.nio.file.Files.copy(new File(out + "/it-dss-info-P1.pdf").toPath(), new File(dssCopy).toPath());
    save("it-dss-ts-highlight-P1.pdf", pdfboxSign(dssCopy, 0, true, (doc, w) -> {
      w.getCOSObject().setItem(COSName.H, COSName.N);
      w.getCOSObject().setItem(COSName.MK, new COSDictionary());
    }));
    save("sig-highlight-P2.pdf", pdfboxSign(pdfboxSign(formBase(false), 2, false, null), 0, false, (doc, w) -> {
      w.getCOSObject().setItem(COSName.H, COSName.P);
      COSArray blue = new COSArray();
      blue.add(COSInteger.ZERO);
      blue.add(COSInteger.ZERO);
      blue.add(COSInteger.ONE);
      w.getCOSObject().setItem(COSName.C, blue);
    }));
    save("info-producer-P1.pdf", pdfboxUpdate(p1, doc -> {
      doc.getDocumentInformation().setProducer("Fixture editor");
      doc.getDocumentInformation().getCOSObject().setNeedToBeUpdated(true);
    }));
  }

  // A LibreOffice tagged form (one /Resources dictionary for the page, /AcroForm /DR and the
  // widgets' appearances, so one /Font dictionary) certified by iText at P=2, then Amount
  // filled by PDFBox, which adds /Helv and /ZaDb to that /Font dictionary. In the twin the
  // signed page content already shows text in /ZaDb, a name the dictionary lacked then.
  static void sharedFonts() throws Exception {
    if (loForm == null) throw new IllegalStateException("no LibreOffice form given");
    DocEdit fill = doc -> {
      PDAcroForm form = doc.getDocumentCatalog().getAcroForm();
      PDTextField amount = (PDTextField) form.getField("Amount");
      amount.setValue("900");
      touchField(doc, amount);
      COSBase fonts = form.getDefaultResources().getCOSObject().getItem(COSName.FONT);
      if (fonts instanceof COSObject) fonts = ((COSObject) fonts).getObject();
      COSDictionary fd = (COSDictionary) fonts;
      if (!fd.containsKey(COSName.getPDFName("ZaDb"))) throw new IllegalStateException("PDFBox added no /ZaDb");
      // Reached through the filled widget's own /DR, which names the same dictionary.
      fd.setNeedToBeUpdated(true);
    };
    // iText certifies: PDFBox's signing would already add /Helv and /ZaDb (its form defaults)
    // to the signed revision.
    save("lo-fill-fonts-P2.pdf", pdfboxUpdate(itextSign(loForm, PdfSignatureAppearance.CERTIFIED_FORM_FILLING, null), fill));
    String uses = pdfboxUpdate(loForm, doc -> {
      PDPage page = doc.getPage(0);
      COSStream extra = doc.getDocument().createCOSStream();
      try (java.io.OutputStream os = extra.createOutputStream()) {
        os.write("BT /ZaDb 24 Tf 400 700 Td (4) Tj ET\n".getBytes("US-ASCII"));
      }
      COSArray contents = new COSArray();
      COSBase old = page.getCOSObject().getItem(COSName.CONTENTS);
      if (old instanceof COSArray) contents.addAll((COSArray) old); else contents.add(old);
      contents.add(extra);
      page.getCOSObject().setItem(COSName.CONTENTS, contents);
      touchPage(doc, page);
    });
    save("lo-fill-usedname-P2.pdf", pdfboxUpdate(itextSign(uses, PdfSignatureAppearance.CERTIFIED_FORM_FILLING, null), fill));
  }

  // An iText approval signature whose lock excludes Name: a second signature in a new field and
  // filling Name are allowed, filling Amount (locked) is not.
  static void excludeLock() throws Exception {
    String ex = itextSign(formBase(false), PdfSignatureAppearance.NOT_CERTIFIED,
                          new PdfSigLockDictionary(PdfSigLockDictionary.LockAction.EXCLUDE, "Name"));
    save("lock-exclude-sig2-L0.pdf", pdfboxSign(ex, 0, false, null));
    save("lock-exclude-name-L0.pdf", pdfboxUpdate(ex, doc -> fillText(doc, "Name", "Bob")));
    save("lock-exclude-amount-L0.pdf", pdfboxUpdate(ex, doc -> fillText(doc, "Amount", "900")));
  }

  // P=3: page 2 (annotations only) loses its whole /Annots key, or page 1 (with the widgets)
  // does; a widget's /MK gets a background and its appearance is drawn again (and at P=2).
  static void annotationsAtP3() throws Exception {
    String p3two = pdfboxSign(formBase(false, true, false), 3, false, null);
    save("annots-key-removed-P3.pdf", pdfboxUpdate(p3two, doc -> removeAnnots(doc, doc.getPage(1))));
    save("annots-key-removed-widgets-P3.pdf", pdfboxUpdate(p3two, doc -> removeAnnots(doc, doc.getPage(0))));
    DocEdit mk = doc -> {
      PDTextField amount = (PDTextField) doc.getDocumentCatalog().getAcroForm().getField("Amount");
      PDAnnotationWidget w = amount.getWidgets().get(0);
      PDAppearanceCharacteristicsDictionary chars = new PDAppearanceCharacteristicsDictionary(new COSDictionary());
      chars.setBackground(new PDColor(new float[] {1, 1, 0.6f}, PDDeviceRGB.INSTANCE));
      chars.setBorderColour(new PDColor(new float[] {0, 0, 1}, PDDeviceRGB.INSTANCE));
      w.setAppearanceCharacteristics(chars);
      amount.setValue(amount.getValue());
      touchField(doc, amount);
    };
    save("widget-mk-P3.pdf", pdfboxUpdate(pdfboxSign(formBase(false), 3, false, null), mk));
    save("widget-mk-P2.pdf", pdfboxUpdate(pdfboxSign(formBase(false), 2, false, null), mk));
  }

  // A tagged document certified at P=3: a note added with its /Annot element (under /Document,
  // with /NS, or under the structure root itself), removed with it, or changed with it; the
  // twins give the new element existing marked content, or remove a paragraph with the note.
  static void taggedAnnotations() throws Exception {
    String tagged = taggedBase();
    String p3 = pdfboxSign(tagged, 3, false, null);
    save("tagged-annot-add-P3.pdf", pdfboxUpdate(p3, doc -> tagNote(doc, "Document", false, false)));
    save("tagged-annot-ns-P3.pdf", pdfboxUpdate(p3, doc -> tagNote(doc, "Document", true, false)));
    save("tagged-annot-root-P3.pdf", pdfboxUpdate(p3, doc -> tagNote(doc, "root", false, false)));
    save("tagged-annot-mcid-P3.pdf", pdfboxUpdate(p3, doc -> tagNote(doc, "Document", false, true)));
    String noted = pdfboxSign(pdfboxUpdate(tagged, doc -> tagNote(doc, "Document", false, false)), 3, false, null);
    save("tagged-annot-remove-P3.pdf", pdfboxUpdate(noted, doc -> untagNote(doc, false)));
    save("tagged-annot-remove-para-P3.pdf", pdfboxUpdate(noted, doc -> untagNote(doc, true)));
    save("tagged-annot-modify-P3.pdf", pdfboxUpdate(noted, doc -> {
      COSDictionary note = annotation(doc.getPage(0), "Text");
      note.setString(COSName.CONTENTS, "Amount checked twice");
      written(note);
      COSDictionary elem = elementOf(doc, note.getInt(COSName.STRUCT_PARENT));
      elem.setString(COSName.ALT, "Note: Amount checked twice");
      written(elem);
    }));
  }

  // The tagged note's add, modify and remove written by iText 5 in append mode (its object
  // model, the changed objects marked for the update), after a PDFBox P=3 certification.
  static void itextTaggedAnnotations() throws Exception {
    String tagged = taggedBase();
    save("it-tagged-annot-add-P3.pdf", itextTagNote(pdfboxSign(tagged, 3, false, null), "add"));
    String noted = pdfboxSign(itextTagNote(tagged, "add"), 3, false, null);
    save("it-tagged-annot-remove-P3.pdf", itextTagNote(noted, "remove"));
    save("it-tagged-annot-modify-P3.pdf", itextTagNote(noted, "modify"));
  }

  static String itextTagNote(String in, String what) throws Exception {
    String path = tmp();
    try (FileOutputStream fos = new FileOutputStream(path)) {
      PdfReader r = new PdfReader(in);
      PdfStamper st = new PdfStamper(r, fos, '\0', true);
      PdfWriter w = st.getWriter();
      PdfDictionary root = r.getCatalog().getAsDict(PdfName.STRUCTTREEROOT);
      PdfDictionary parentTree = root.getAsDict(PdfName.PARENTTREE);
      PdfArray nums = parentTree.getAsArray(PdfName.NUMS);
      PdfIndirectReference docRef = (PdfIndirectReference) root.getAsArray(PdfName.K).getPdfObject(0);
      PdfDictionary docElem = (PdfDictionary) PdfReader.getPdfObject(docRef);
      PdfArray kids = docElem.getAsArray(PdfName.K);
      PdfIndirectReference pageRef = r.getPageOrigRef(1);
      PdfDictionary page = r.getPageN(1);
      if (what.equals("add")) {
        int key = 0;
        for (int i = 0; i + 1 < nums.size(); i += 2) key = Math.max(key, nums.getAsNumber(i).intValue() + 1);
        PdfAnnotation a = PdfAnnotation.createText(w, new Rectangle(480, 600, 500, 620), "Reviewer", "Amount checked",
                                                   false, "Comment");
        a.put(PdfName.STRUCTPARENT, new PdfNumber(key));
        PdfDictionary objr = new PdfDictionary(PdfName.OBJR);
        objr.put(PdfName.OBJ, a.getIndirectReference());
        objr.put(PdfName.PG, pageRef);
        PdfDictionary elem = new PdfDictionary(PdfName.STRUCTELEM);
        elem.put(PdfName.S, PdfName.ANNOT);
        elem.put(PdfName.P, docRef);
        elem.put(PdfName.PG, pageRef);
        elem.put(PdfName.ALT, new PdfString("Note: Amount checked"));
        elem.put(PdfName.K, objr);
        PdfIndirectReference elemRef = w.addToBody(elem).getIndirectReference();
        kids.add(elemRef);
        nums.add(new PdfNumber(key));
        nums.add(elemRef);
        root.put(PdfName.PARENTTREENEXTKEY, new PdfNumber(key + 1));
        st.addAnnotation(a, 1);
      } else {
        PdfArray annots = page.getAsArray(PdfName.ANNOTS);
        int at = -1;
        for (int i = 0; i < annots.size(); ++i)
          if (PdfName.TEXT.equals(annots.getAsDict(i).getAsName(PdfName.SUBTYPE))) at = i;
        PdfDictionary note = annots.getAsDict(at);
        int key = note.getAsNumber(PdfName.STRUCTPARENT).intValue();
        PdfIndirectReference elemRef = null;
        for (int i = 0; i + 1 < nums.size(); i += 2)
          if (nums.getAsNumber(i).intValue() == key) elemRef = (PdfIndirectReference) nums.getPdfObject(i + 1);
        PdfDictionary elem = (PdfDictionary) PdfReader.getPdfObject(elemRef);
        if (what.equals("modify")) {
          note.put(PdfName.CONTENTS, new PdfString("Amount checked twice"));
          elem.put(PdfName.ALT, new PdfString("Note: Amount checked twice"));
          st.markUsed(note);
          st.markUsed(elem);
        } else {
          annots.remove(at);
          for (int i = 0; i + 1 < nums.size(); i += 2) {
            if (nums.getAsNumber(i).intValue() == key) {
              nums.remove(i + 1);
              nums.remove(i);
              break;
            }
          }
          for (int i = kids.size() - 1; i >= 0; --i)
            if (kids.getPdfObject(i) instanceof PdfIndirectReference &&
                ((PdfIndirectReference) kids.getPdfObject(i)).getNumber() == elemRef.getNumber())
              kids.remove(i);
          st.markUsed(page);
          st.markUsed(annots);
        }
      }
      st.markUsed(root);
      st.markUsed(parentTree);
      st.markUsed(nums);
      st.markUsed(docElem);
      st.markUsed(kids);
      st.close();
      r.close();
    }
    return path;
  }

  // ------------------------------------------------------------------ helpers of the later cases

  // The value (signature dictionary, as its reference) of the n-th signed signature field.
  static COSBase signatureValue(PDDocument doc, int n) throws IOException {
    return signedField(doc, n).getItem(COSName.V);
  }

  static COSDictionary signedField(PDDocument doc, int n) throws IOException {
    int i = 0;
    for (PDField f : doc.getDocumentCatalog().getAcroForm().getFieldTree())
      if (f instanceof PDSignatureField && ((PDSignatureField) f).getSignature() != null && i++ == n) return f.getCOSObject();
    throw new IllegalStateException("no signed field " + n);
  }

  // The first annotation of `subtype` on the page.
  static COSDictionary annotation(PDPage page, String subtype) throws IOException {
    for (PDAnnotation a : page.getAnnotations())
      if (subtype.equals(a.getSubtype())) return a.getCOSObject();
    throw new IllegalStateException("no " + subtype + " annotation");
  }

  static void addToPage(PDDocument doc, PDPage page, PDAnnotation a) throws IOException {
    List<PDAnnotation> annots = new ArrayList<>(page.getAnnotations());
    annots.add(a);
    page.setAnnotations(annots);
    touchPage(doc, page);
  }

  static void removeAnnots(PDDocument doc, PDPage page) {
    page.getCOSObject().removeItem(COSName.ANNOTS);
    touchPage(doc, page);
  }

  static void fillText(PDDocument doc, String name, String value) throws IOException {
    PDTextField f = (PDTextField) doc.getDocumentCatalog().getAcroForm().getField(name);
    f.setValue(value);
    touchField(doc, f);
  }

  // One full save by PDFBox of an unsigned document after `edit`.
  static String pdfboxRewrite(String in, DocEdit edit) throws Exception {
    String path = tmp();
    try (PDDocument doc = PDDocument.load(new File(in))) {
      edit.apply(doc);
      doc.save(path);
    }
    return path;
  }

  // A note on page 1 of a tagged document with its structure: an /Annot element holding an
  // object reference to it (and with `ns` a namespace), put last in the /Document element's
  // /K or, with where = "root", in the structure root's own /K; the parent tree's new pair,
  // /ParentTreeNextKey and the note's /StructParent. With `mcid` the element also claims the
  // page's marked content 0 (the first paragraph's text).
  static void tagNote(PDDocument doc, String where, boolean ns, boolean mcid) throws Exception {
    PDPage page = doc.getPage(0);
    PDAnnotationText note = new PDAnnotationText();
    note.setRectangle(new PDRectangle(480, 600, 20, 20));
    note.setContents("Amount checked");
    note.setPrinted(true);
    note.constructAppearances(doc);
    addToPage(doc, page, note);
    COSDictionary root = doc.getDocumentCatalog().getCOSObject().getCOSDictionary(COSName.STRUCT_TREE_ROOT);
    COSDictionary parentTree = root.getCOSDictionary(COSName.PARENT_TREE);
    COSArray nums = (COSArray) parentTree.getDictionaryObject(COSName.NUMS);
    int key = root.getInt(COSName.PARENT_TREE_NEXT_KEY, -1);
    if (key < 0) {
      for (int i = 0; i + 1 < nums.size(); i += 2) key = Math.max(key, ((COSInteger) nums.getObject(i)).intValue());
      key += 1;
    }
    COSDictionary docElem = firstElement(root.getDictionaryObject(COSName.K));
    COSDictionary parent = where.equals("root") ? root : docElem;
    COSDictionary objr = new COSDictionary();
    objr.setItem(COSName.TYPE, COSName.getPDFName("OBJR"));
    objr.setItem(COSName.getPDFName("Obj"), note);
    objr.setItem(COSName.PG, page);
    COSDictionary elem = new COSDictionary();
    elem.setItem(COSName.TYPE, COSName.getPDFName("StructElem"));
    elem.setItem(COSName.S, COSName.getPDFName("Annot"));
    elem.setItem(COSName.P, parent);
    elem.setItem(COSName.PG, page);
    elem.setString(COSName.ALT, "Note: Amount checked");
    if (mcid) {
      COSArray k = new COSArray();
      k.add(objr);
      k.add(COSInteger.ZERO);
      elem.setItem(COSName.K, k);
    } else {
      elem.setItem(COSName.K, objr);
    }
    if (ns) {
      COSDictionary namespace = new COSDictionary();
      namespace.setItem(COSName.TYPE, COSName.getPDFName("Namespace"));
      namespace.setString(COSName.getPDFName("NS"), "http://iso.org/pdf2/ssn");
      elem.setItem(COSName.getPDFName("NS"), new COSObject(namespace));
    }
    COSObject elemRef = new COSObject(elem);
    COSBase kids = parent.getDictionaryObject(COSName.K);
    COSArray k;
    if (kids instanceof COSArray) {
      k = (COSArray) kids;
    } else {
      k = new COSArray();
      if (kids != null) k.add(parent.getItem(COSName.K));
      parent.setItem(COSName.K, k);
    }
    k.add(elemRef);
    k.setNeedToBeUpdated(true);
    nums.add(COSInteger.get(key));
    nums.add(elemRef);
    nums.setNeedToBeUpdated(true);
    note.getCOSObject().setInt(COSName.STRUCT_PARENT, key);
    root.setInt(COSName.PARENT_TREE_NEXT_KEY, key + 1);
    root.setNeedToBeUpdated(true);
    parentTree.setNeedToBeUpdated(true);
    parent.setNeedToBeUpdated(true);
  }

  // The structure element the parent tree maps `key` to.
  static COSDictionary elementOf(PDDocument doc, int key) {
    COSDictionary root = doc.getDocumentCatalog().getCOSObject().getCOSDictionary(COSName.STRUCT_TREE_ROOT);
    COSArray nums = (COSArray) root.getCOSDictionary(COSName.PARENT_TREE).getDictionaryObject(COSName.NUMS);
    for (int i = 0; i + 1 < nums.size(); i += 2)
      if (((COSInteger) nums.getObject(i)).intValue() == key) return (COSDictionary) nums.getObject(i + 1);
    throw new IllegalStateException("no parent tree key " + key);
  }

  // The tagged note removed from the page with its element and its parent tree pair; with
  // `paragraph` the first paragraph's element goes too.
  static void untagNote(PDDocument doc, boolean paragraph) throws Exception {
    PDPage page = doc.getPage(0);
    COSDictionary note = annotation(page, "Text");
    int key = note.getInt(COSName.STRUCT_PARENT);
    COSDictionary elem = elementOf(doc, key);
    List<PDAnnotation> annots = new ArrayList<>(page.getAnnotations());
    annots.removeIf(a -> a.getCOSObject() == note);
    page.setAnnotations(annots);
    touchPage(doc, page);
    COSDictionary root = doc.getDocumentCatalog().getCOSObject().getCOSDictionary(COSName.STRUCT_TREE_ROOT);
    COSDictionary parentTree = root.getCOSDictionary(COSName.PARENT_TREE);
    COSArray nums = (COSArray) parentTree.getDictionaryObject(COSName.NUMS);
    for (int i = 0; i + 1 < nums.size(); i += 2) {
      if (((COSInteger) nums.getObject(i)).intValue() == key) {
        nums.remove(i + 1);
        nums.remove(i);
        break;
      }
    }
    nums.setNeedToBeUpdated(true);
    parentTree.setNeedToBeUpdated(true);
    COSDictionary parent = (COSDictionary) elem.getDictionaryObject(COSName.P);
    COSArray k = (COSArray) parent.getDictionaryObject(COSName.K);
    for (int i = k.size() - 1; i >= 0; --i) {
      COSBase e = k.getObject(i);
      boolean para = paragraph && e instanceof COSDictionary && COSName.P.equals(((COSDictionary) e).getCOSName(COSName.S));
      if (e == elem || para) {
        k.remove(i);
        if (para) paragraph = false;
      }
    }
    k.setNeedToBeUpdated(true);
    parent.setNeedToBeUpdated(true);
    root.setNeedToBeUpdated(true);
  }

  // iText 5's long-term step in append mode: the DSS with the signer's certificate for the
  // signature Approval, then (with `stamp`) a document time stamp of the local authority. An
  // invisible stamp is LtvTimestamp's own; the covering one takes LtvTimestamp's steps with a
  // visible rectangle over the signed text.
  static String itextLongTermUpdate(String in, boolean stamp, boolean cover) throws Exception {
    String path = tmp();
    try (FileOutputStream fos = new FileOutputStream(path)) {
      PdfReader r = new PdfReader(in);
      if (!stamp) {
        PdfStamper st = new PdfStamper(r, fos, '\0', true);
        st.getLtvVerification().addVerification("Approval", null, null, List.of(signerCert.getEncoded()));
        st.close();
        r.close();
        return path;
      }
      PdfStamper st = PdfStamper.createSignature(r, fos, '\0', null, true);
      st.getLtvVerification().addVerification("Approval", null, null, List.of(signerCert.getEncoded()));
      PdfSignatureAppearance ap = st.getSignatureAppearance();
      TSAClient tsa = new LocalTsa();
      if (!cover) {
        LtvTimestamp.timestamp(ap, tsa, "Stamp");
      } else {
        ap.addDeveloperExtension(PdfDeveloperExtension.ESIC_1_7_EXTENSIONLEVEL5);
        ap.setVisibleSignature(new Rectangle(72, 750, 322, 780), 1, "Stamp");
        ap.setLayer2Text("The buyer pays 900 EUR.");
        PdfSignature dic = new PdfSignature(PdfName.ADOBE_PPKLITE, new PdfName("ETSI.RFC3161"));
        dic.put(PdfName.TYPE, new PdfName("DocTimeStamp"));
        ap.setCryptoDictionary(dic);
        int estimate = tsa.getTokenSizeEstimate();
        java.util.HashMap<PdfName, Integer> exc = new java.util.HashMap<>();
        exc.put(PdfName.CONTENTS, estimate * 2 + 2);
        ap.preClose(exc);
        MessageDigest md = tsa.getMessageDigest();
        try (InputStream data = ap.getRangeStream()) {
          byte[] buf = new byte[4096];
          for (int n; (n = data.read(buf)) > 0;) md.update(buf, 0, n);
        }
        byte[] token = tsa.getTimeStampToken(md.digest());
        byte[] padded = new byte[estimate];
        System.arraycopy(token, 0, padded, 0, token.length);
        PdfDictionary update = new PdfDictionary();
        update.put(PdfName.CONTENTS, new PdfString(padded).setHexWriting(true));
        ap.close(update);
      }
      r.close();
    }
    return path;
  }

  // The test authority answering iText's time-stamp requests without a server.
  static class LocalTsa implements TSAClient {
    public int getTokenSizeEstimate() { return 6144; }
    public MessageDigest getMessageDigest() throws java.security.GeneralSecurityException {
      return MessageDigest.getInstance("SHA-256");
    }
    public byte[] getTimeStampToken(byte[] imprint) throws Exception { return tokenOver(imprint); }
  }

  // ------------------------------------------------------------------ base documents

  // One A4 page "The buyer pays 100 EUR." with text fields Name (Alice) and Amount (100), a
  // multi-select list box Colour (Red | Green | Blue, Red chosen), a note and a square. With
  // `inherited`, the page's MediaBox and Resources sit on /Pages.
  static String formBase(boolean inherited) throws Exception {
    return formBase(inherited, false, false);
  }

  // The same with, for `twoPages`, a second page "Page two." holding a note and a square and
  // no widget; with `info` a document information dictionary naming its producer.
  static String formBase(boolean inherited, boolean twoPages, boolean info) throws Exception {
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
      if (twoPages) {
        PDPage two = new PDPage(PDRectangle.A4);
        doc.addPage(two);
        PDResources res2 = new PDResources();
        res2.add(PDType1Font.HELVETICA);
        two.setResources(res2);
        try (PDPageContentStream cs = new PDPageContentStream(doc, two)) {
          cs.beginText();
          cs.setFont(PDType1Font.HELVETICA, 14);
          cs.newLineAtOffset(72, 760);
          cs.showText("Page two.");
          cs.endText();
        }
        PDAnnotationText note2 = new PDAnnotationText();
        note2.setRectangle(new PDRectangle(400, 760, 20, 20));
        note2.setContents("Second page");
        note2.setPrinted(true);
        note2.constructAppearances(doc);
        PDAnnotationSquareCircle square2 = new PDAnnotationSquareCircle(PDAnnotationSquareCircle.SUB_TYPE_SQUARE);
        square2.setRectangle(new PDRectangle(300, 650, 150, 60));
        square2.setColor(new PDColor(new float[] {0, 0, 1}, PDDeviceRGB.INSTANCE));
        square2.setPrinted(true);
        square2.constructAppearances(doc);
        two.setAnnotations(List.of(note2, square2));
      }
      if (info) doc.getDocumentInformation().setProducer("Fixture base");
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
      if (alsoWrite.isEmpty()) {
        doc.saveIncremental(fos);
      } else {
        doc.saveIncremental(fos, new java.util.HashSet<>(alsoWrite));
        alsoWrite.clear();
      }
    }
    return path;
  }

  // Objects an edit changed that the incremental save does not reach through marked objects
  // (PDFBox writes an object only on a path of objects marked for the update).
  static final List<COSDictionary> alsoWrite = new ArrayList<>();

  static void written(COSDictionary d) {
    d.setNeedToBeUpdated(true);
    alsoWrite.add(d);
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
      if (w.getAppearance() == null) continue;
      w.getAppearance().getCOSObject().setNeedToBeUpdated(true);
      // PDFBox draws a new value into the appearance stream the widget has; that stream must
      // be written too, or the update shows the old value.
      org.apache.pdfbox.pdmodel.interactive.annotation.PDAppearanceEntry n = w.getAppearance().getNormalAppearance();
      if (n.isStream()) n.getAppearanceStream().getCOSObject().setNeedToBeUpdated(true);
      else for (PDAppearanceStream st : n.getSubDictionary().values()) st.getCOSObject().setNeedToBeUpdated(true);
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
      return tokenOver(MessageDigest.getInstance("SHA-256").digest(content.readAllBytes()));
    } catch (IOException e) {
      throw e;
    } catch (Exception e) {
      throw new IOException(e);
    }
  }

  // The token over a SHA-256 digest.
  static byte[] tokenOver(byte[] digest) throws IOException {
    try {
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
