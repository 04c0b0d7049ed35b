// The kernel's widget kinds, empty-field rule, new annotations, link parser and outline.
#include "vemo_widgets.h"
#include "view_env.h"

using vtest::App;

namespace {

// Checks the kernel's field kinds, signature state, annotation, outline and link functions, partly
// on PDF objects built in memory and partly on generated documents opened through an App. Doc
// serves the in-memory tests: it owns a context and an empty document, and ctx must stay declared
// before doc because doc's initializer uses it. What dict() returns is a reference the test owns
// and drops before its Doc goes.
struct Doc {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  pdf_document* doc = pdf_create_document(ctx);
  ~Doc() {
    pdf_drop_document(ctx, doc);
    fz_drop_context(ctx);
  }
  pdf_obj* dict() { return pdf_add_new_dict(ctx, doc, 4); }
  // The dictionary takes over the new name, so nothing is left to drop. An existing key is
  // replaced, which lets a test switch Subtype or S on one object.
  void put_name(pdf_obj* d, const char* key, const char* name) { pdf_dict_puts_drop(ctx, d, key, pdf_new_name(ctx, name)); }
};

}  // namespace

TEST(WidgetKinds, FieldTypeTable) {
  Doc d;
  fz_context* ctx = d.ctx;
  pdf_obj* parent = d.dict();
  pdf_obj* f = d.dict();
  // The field keeps its own reference to the parent, so both are still dropped at the end. The
  // link is set once; the rows below change only the keys around it.
  pdf_dict_put(ctx, f, PDF_NAME(Parent), parent);
  struct Case {
    const char* ft;      // on the field, or null
    const char* sigattr; // "4", "15.0", "2", or null; on the parent
    // Flags that split a type: Btn gives 1 plain, 2 with 1 << 15 (radio) and 0 with 1 << 16 (push
    // button); Ch gives 4 plain and 5 with 1 << 17 (combo).
    int ff;
    int kind;
  };
  // The field's own FT goes before the parent's SigAttr: with SigAttr 4, an FT of Sig gives 6 and
  // no FT gives 7. SigAttr 2 gives -1, the same as having neither key.
  const Case cases[] = {
      {"Sig", "4", 0, 6},       {nullptr, "4", 0, 7},        {nullptr, "15.0", 0, 7},   {nullptr, "1", 0, 7},
      {nullptr, "2", 0, -1},    {"ParallelSig", nullptr, 0, 8}, {"Tx", nullptr, 0, 3},  {"Btn", nullptr, 0, 1},
      {"Btn", nullptr, 1 << 16, 0}, {"Btn", nullptr, 1 << 15, 2}, {"Ch", nullptr, 1 << 17, 5}, {"Ch", nullptr, 0, 4},
      {nullptr, nullptr, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ft ? c.ft : "-") + " " + (c.sigattr ? c.sigattr : "-"));
    // Every row reuses the same two dictionaries. Without these deletions the Sig of the first row
    // would still be there in the second, which expects 7 from SigAttr alone.
    pdf_dict_dels(ctx, f, "FT");
    pdf_dict_dels(ctx, parent, "SigAttr");
    if (c.ft) d.put_name(f, "FT", c.ft);
    if (c.sigattr) {
      const std::string v = c.sigattr;
      // A dot in the text selects a real number, so "15.0" is stored as a real and "4" as an
      // integer, and both number types are covered.
      pdf_dict_puts_drop(ctx, parent, "SigAttr",
                         v.find('.') != std::string::npos ? pdf_new_real(ctx, std::stof(v)) : pdf_new_int(ctx, std::stoi(v)));
    }
    pdf_dict_put_int(ctx, f, PDF_NAME(Ff), c.ff);
    EXPECT_EQ(vemo_field_type(ctx, d.doc, f), c.kind);
  }
  // Setting kinds: 8 writes ParallelSig and keeps Ff; 7 writes nothing.
  pdf_dict_dels(ctx, f, "FT");
  pdf_dict_put_int(ctx, f, PDF_NAME(Ff), 5);
  vemo_set_field_type(ctx, d.doc, f, 8);
  EXPECT_STREQ(pdf_to_name(ctx, pdf_dict_gets(ctx, f, "FT")), "ParallelSig");
  EXPECT_EQ(pdf_dict_get_int(ctx, f, PDF_NAME(Ff)), 5);
  pdf_dict_dels(ctx, f, "FT");
  vemo_set_field_type(ctx, d.doc, f, 7);
  EXPECT_EQ(pdf_dict_gets(ctx, f, "FT"), nullptr);
  // Checked by reading the kind back: in the table 0 comes from Btn together with 1 << 16, so the
  // setter has to get both type and flag right.
  vemo_set_field_type(ctx, d.doc, f, 0);
  EXPECT_EQ(vemo_field_type(ctx, d.doc, f), 0);
  pdf_drop_obj(ctx, f);
  pdf_drop_obj(ctx, parent);
}

// A field is signed when it holds a signature value, whatever its appearance (invisible
// signatures carry none); the appearance only decides the empty-field mark.
TEST(WidgetKinds, EmptySigFollowsTheValueNotTheAppearance) {
  Doc d;
  fz_context* ctx = d.ctx;
  pdf_obj* w = d.dict();
  d.put_name(w, "Subtype", "Widget");
  EXPECT_EQ(vemo_empty_sig(ctx, w, vemo_annot_obj_type(ctx, w)), 1);  // no value
  EXPECT_EQ(vemo_blank_appearance(ctx, w), 1);
  // v, like ap, n and pv below, is borrowed from the dictionary that holds it and is not dropped
  // here; it must not be used after V is deleted.
  pdf_obj* v = pdf_dict_put_dict(ctx, w, PDF_NAME(V), 2);
  EXPECT_EQ(vemo_empty_sig(ctx, w, 19), 1);  // V without Contents holds no signature
  // Two bytes are enough to count as signed, so the check asks for a value and does not parse it.
  pdf_dict_put_string(ctx, v, PDF_NAME(Contents), "\x30\x03", 2);
  EXPECT_EQ(vemo_empty_sig(ctx, w, 19), 0);  // signed, with no appearance at all
  pdf_obj* ap = pdf_dict_put_dict(ctx, w, PDF_NAME(AP), 1);
  pdf_obj* n = pdf_dict_put_dict(ctx, ap, PDF_NAME(N), 1);
  EXPECT_EQ(vemo_empty_sig(ctx, w, 19), 0);  // an N stream without Resources
  EXPECT_EQ(vemo_blank_appearance(ctx, w), 1);
  // Even an empty Resources dictionary ends the blank state; N alone did not.
  pdf_dict_put_dict(ctx, n, PDF_NAME(Resources), 0);
  EXPECT_EQ(vemo_blank_appearance(ctx, w), 0);
  // AP stays in place, so the field now has an appearance but no value, the reverse of the signed
  // state above.
  pdf_dict_del(ctx, w, PDF_NAME(V));
  EXPECT_EQ(vemo_empty_sig(ctx, w, 19), 1);  // an appearance alone signs nothing
  pdf_dict_puts_drop(ctx, w, "SigValue", pdf_new_string(ctx, "x", 1));
  EXPECT_EQ(vemo_empty_sig(ctx, w, 19), 0);
  pdf_dict_dels(ctx, w, "SigValue");
  // A kid widget of a signed field: the value sits in the parent.
  pdf_obj* parent = d.dict();
  // The widget has neither V nor SigValue by now, so a signed result can come only from the
  // parent.
  pdf_dict_put(ctx, w, PDF_NAME(Parent), parent);
  pdf_obj* pv = pdf_dict_put_dict(ctx, parent, PDF_NAME(V), 1);
  pdf_dict_put_string(ctx, pv, PDF_NAME(Contents), "\x30\x03", 2);
  EXPECT_EQ(vemo_empty_sig(ctx, w, 19), 0);
  // With the parent unlinked the widget holds no value and would count as empty; the 0 below
  // therefore comes from the link type passed in.
  pdf_dict_del(ctx, w, PDF_NAME(Parent));
  pdf_drop_obj(ctx, parent);
  EXPECT_EQ(vemo_empty_sig(ctx, w, VEMO_ANNOT_LINK), 0);  // only widgets are fields

  d.put_name(w, "Subtype", "VEMO:Annot");
  EXPECT_EQ(vemo_annot_obj_type(ctx, w), VEMO_ANNOT_WIDGET);
  d.put_name(w, "Subtype", "VEMO:Inform");
  EXPECT_EQ(vemo_annot_obj_type(ctx, w), VEMO_ANNOT_UNKNOWN);
  d.put_name(w, "Subtype", "FileAttachment");
  EXPECT_EQ(vemo_annot_obj_type(ctx, w), VEMO_ANNOT_FILEATTACHMENT);
  pdf_obj* name = pdf_new_name(ctx, "VEMO:Annot");
  EXPECT_EQ(vemo_is_annot_name(ctx, name), 1);
  pdf_drop_obj(ctx, name);
  EXPECT_STREQ(vemo_annot_type_name(FZ_ANNOT_VEMO_INFORM), "VEMO:Inform");
  EXPECT_STREQ(vemo_annot_type_name(27), "");

  // A new annotation: keys F 132, Type, Subtype, Rect in that order, appended to Annots.
  pdf_obj* page = d.dict();
  // The caller owns a reference to the new annotation besides the one in Annots, hence the drop
  // below. The page starts without Annots, so the length of 1 also shows that the array was
  // created.
  pdf_obj* a = vemo_create_annot(ctx, d.doc, page, FZ_ANNOT_VEMO_ANNOT);
  ASSERT_EQ(pdf_dict_len(ctx, a), 4);
  EXPECT_STREQ(pdf_to_name(ctx, pdf_dict_get_key(ctx, a, 0)), "F");
  EXPECT_EQ(pdf_to_int(ctx, pdf_dict_get_val(ctx, a, 0)), 132);
  EXPECT_STREQ(pdf_to_name(ctx, pdf_dict_get_key(ctx, a, 1)), "Type");
  EXPECT_STREQ(pdf_to_name(ctx, pdf_dict_get_key(ctx, a, 2)), "Subtype");
  EXPECT_STREQ(pdf_to_name(ctx, pdf_dict_get_val(ctx, a, 2)), "VEMO:Annot");
  EXPECT_STREQ(pdf_to_name(ctx, pdf_dict_get_key(ctx, a, 3)), "Rect");
  EXPECT_EQ(pdf_array_len(ctx, pdf_dict_get(ctx, page, PDF_NAME(Annots))), 1);
  pdf_drop_obj(ctx, a);
  pdf_drop_obj(ctx, page);
  pdf_drop_obj(ctx, w);
}

TEST(WidgetKinds, PageWidgetsOfTheFormDocument) {
  App app;
  ASSERT_EQ(app.open("form.pdf"), 0);
  pdf_page* page = pdf_page_from_fz_page(app->ctx, app->page);
  const auto widgets = vemo_page_widgets(app->ctx, page);
  ASSERT_EQ(widgets.size(), 6u);
  // Read together with the next table: widget 0 is an unsigned kind 6, widget 1 a signed one,
  // widget 3 an empty kind 8.
  const int kinds[] = {6, 6, 7, 8, 3, 1};
  const int empty[] = {1, 0, 0, 1, 1, 1};  // the rule holds for every widget; only kinds 6 to 8 read it
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(widgets[i].kind, kinds[i]) << i;
    EXPECT_EQ(widgets[i].empty_sig, empty[i]) << i;
  }
  // PDF heights count up from the bottom, the kernel's down from the top: an upper edge at 560 on
  // a 792 point page becomes 232.
  EXPECT_FLOAT_EQ(widgets[0].rect.y0, 792 - 560);
}

TEST(Outline, EntriesCarryPagesAndTargets) {
  App app;
  ASSERT_EQ(app.open("outline.pdf"), 0);
  vemo_outline* o = WIN_GetOutline(app.h());
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(WIN_GetOutline(app.h()), o);  // kept with the record
  std::vector<vemo_outline*> top;
  for (vemo_outline* i = o; i; i = i->next) top.push_back(i);
  ASSERT_EQ(top.size(), 5u);
  EXPECT_STREQ(top[0]->title, "Chapter 1");
  EXPECT_EQ(top[0]->page, 1);
  EXPECT_FLOAT_EQ(top[0]->y, 792 - 700);  // page space, y down
  EXPECT_STREQ(top[1]->title, "Chapter 2");
  EXPECT_EQ(top[1]->page, 5);
  // Page numbers in the URI count from 1 and match the page field.
  EXPECT_STREQ(top[1]->uri, "#5");
  ASSERT_NE(top[1]->down, nullptr);
  EXPECT_STREQ(top[1]->down->title, "Last");
  EXPECT_STREQ(top[1]->down->uri, "#12");
  EXPECT_EQ(top[1]->down->page, 12);
  EXPECT_STREQ(top[2]->title, "Next");
  EXPECT_EQ(top[2]->uri, nullptr);
  // Page 0 means the entry leads to no page of this document, as with the file target below.
  EXPECT_EQ(top[2]->page, 0);
  EXPECT_STREQ(top[3]->uri, "https://example.org/x");
  EXPECT_STREQ(top[4]->uri, "file://docs/a.pdf");
  EXPECT_EQ(top[4]->page, 0);
  EXPECT_EQ(WIN_GetOutline(nullptr), nullptr);
  App plain;
  ASSERT_EQ(plain.open("latin.pdf"), 0);
  EXPECT_EQ(WIN_GetOutline(plain.h()), nullptr);
}

TEST(LinkParser, FileTargetsAndMissingActions) {
  Doc d;
  fz_context* ctx = d.ctx;
  pdf_obj* a = d.dict();
  d.put_name(a, "S", "Launch");
  pdf_dict_put_text_string(ctx, a, PDF_NAME(F), "tools/run.exe");
  EXPECT_EQ(vemo_parse_link_action(ctx, d.doc, a).value_or("-"), "tools/run.exe");
  // F stays from the Launch step, so the path in the next result is still tools/run.exe.
  d.put_name(a, "S", "GoToR");
  pdf_obj* dest = pdf_dict_put_array(ctx, a, PDF_NAME(D), 2);
  // A remote destination counts pages from 0, so 2 comes out as #3.
  pdf_array_push_int(ctx, dest, 2);
  pdf_array_push(ctx, dest, PDF_NAME(Fit));
  EXPECT_EQ(vemo_parse_link_action(ctx, d.doc, a).value_or("-"), "tools/run.exe#3");
  // F and D are still present, so the missing result depends on the action type alone.
  d.put_name(a, "S", "JavaScript");
  EXPECT_FALSE(vemo_parse_link_action(ctx, d.doc, a).has_value());
  EXPECT_FALSE(vemo_parse_link_action(ctx, d.doc, nullptr).has_value());
  d.put_name(a, "S", "URI");
  pdf_dict_put_string(ctx, a, PDF_NAME(URI), "mailto:x@example.org", 20);
  EXPECT_EQ(vemo_parse_link_action(ctx, d.doc, a).value_or("-"), "mailto:x@example.org");
  pdf_dict_put_string(ctx, a, PDF_NAME(URI), "HTTP://x", 8);  // upper case is no scheme here
  EXPECT_EQ(vemo_parse_link_action(ctx, d.doc, a).value_or("-"), "file://HTTP://x");
  pdf_drop_obj(ctx, a);
}
