// The filters of office and e-book documents (Office Open XML, OpenDocument,
// EPUB, RTF) on documents made here from small XML templates, run through the
// built helper process; damaged documents and bombs are refused (and then
// searched raw by the text search).
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/text/doc_filter.h"
#include "program_filters.h"
#include "temp_dir.h"

namespace pgr {
namespace {

using Parts = std::vector<std::pair<std::string, std::string>>;

// A ZIP package of these parts, in this order.
std::string zipOf(const Parts& parts) {
    // Collects the package in memory. The archive holds a pointer to this string and the callback
    // appends to it, so the string must stay in place until the archive is closed. The order of
    // the parts is kept, which the callers use to store parts in another order than the one they
    // are read in.
    std::string out;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* data, const void* buf, size_t n) -> la_ssize_t {
            static_cast<std::string*>(data)->append(static_cast<const char*>(buf), n);
            // Returning the full count tells libarchive that the whole block was taken.
            return static_cast<la_ssize_t>(n);
        },
        nullptr);
    for (const auto& [name, body] : parts) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        // The size has to be known when the header is written, and the data that follows must have
        // exactly that length.
        archive_entry_set_size(e, static_cast<la_int64_t>(body.size()));
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_write_header(a, e);
        archive_write_data(a, body.data(), body.size());
        archive_entry_free(e);
    }
    // Closing writes the ZIP's central directory through the callback, so the string isn't a
    // complete package before this call.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// These strings are attribute lists to be placed inside a root element's start tag. They declare
// the prefixes that the templates use; without them the documents wouldn't be namespace-correct
// XML.
const std::string kW = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
const std::string kS = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                       R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
const std::string kP = R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
                       R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" )"
                       R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
const std::string kO = R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
                       R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
                       R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
                       R"(xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" )"
                       R"(xmlns:dc="http://purl.org/dc/elements/1.1/")";
// Unlike the strings above, this is a whole start tag, so whoever uses it must add the closing
// Relationships tag.
const std::string kRels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";

// Makes one paragraph with a run for each string; a string that is just a tab becomes a tab
// element. xml:space="preserve" marks spaces at a run's edge as text, as in " is split". The text
// goes in unescaped, so markup characters would break the XML, and the entity test relies on this
// to place its references.
std::string wordPara(const std::vector<std::string>& runs) {
    std::string p = "<w:p>";
    for (const auto& r : runs) p += r == "\t" ? "<w:r><w:tab/></w:r>" : "<w:r><w:t xml:space=\"preserve\">" + r + "</w:t></w:r>";
    return p + "</w:p>";
}

// "Pelagrin" is split over two runs and has to come out as one word, or a search would miss it.
// The comments are stored ahead of the body here, but the expected text is body, footnote,
// comment: the order follows the role of a part and not its place in the package.
std::string docx() {
    const std::string body =
        wordPara({"The word Pela", "grin", " is split"}) + wordPara({"before", "\t", "after the tab"}) +
        "<w:tbl><w:tr><w:tc>" + wordPara({"cell one"}) + "</w:tc><w:tc>" + wordPara({"cell two"}) +
        "</w:tc></w:tr></w:tbl>" +
        // A text box: its text is given once, not once more from its fallback.
        "<w:p><w:r><mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
        "<mc:Choice><w:txbxContent>" + wordPara({"boxed text"}) + "</w:txbxContent></mc:Choice>"
        "<mc:Fallback><w:txbxContent>" + wordPara({"boxed text"}) + "</w:txbxContent></mc:Fallback>"
        "</mc:AlternateContent></w:r></w:p>";
    return zipOf({{"[Content_Types].xml", "<Types/>"},
                  {"word/comments.xml", "<w:comments " + kW + "><w:comment>" + wordPara({"a comment"}) + "</w:comment></w:comments>"},
                  {"word/document.xml", "<w:document " + kW + "><w:body>" + body + "</w:body></w:document>"},
                  {"word/footnotes.xml", "<w:footnotes " + kW + "><w:footnote>" + wordPara({"a footnote"}) + "</w:footnote></w:footnotes>"}});
}

std::string sheetXml(const std::string& rows) {
    return "<worksheet " + kS + "><sheetData>" + rows + "</sheetData></worksheet>";
}

// Sheet order comes from the workbook: Budget is listed first and leads through rId2 to
// sheet2.xml, Notes through rId1 to sheet1.xml. One target is absolute and the other relative to
// the xl folder, and both must resolve. A cell of type "s" holds an index into the shared strings,
// so 0 is "Salary" and 1 is "Rent paid", joined from two runs without the phonetic guide. The
// boolean 1 reads TRUE, and the empty last row adds no line.
std::string xlsx() {
    // The sheets come before the shared strings they use.
    return zipOf({
        {"xl/workbook.xml", "<workbook " + kS + "><sheets><sheet name=\"Budget\" sheetId=\"1\" r:id=\"rId2\"/>"
                            "<sheet name=\"Notes\" sheetId=\"2\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", kRels + "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
                                               "<Relationship Id=\"rId2\" Target=\"/xl/worksheets/sheet2.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", sheetXml("<row><c t=\"inlineStr\"><is><t>inline note</t></is></c></row>")},
        {"xl/worksheets/sheet2.xml", sheetXml("<row><c t=\"s\"><v>0</v></c><c><v>42.5</v></c></row>"
                                              "<row><c t=\"s\"><v>1</v></c><c t=\"b\"><v>1</v></c></row><row/>")},
        {"xl/sharedStrings.xml", "<sst " + kS + "><si><t>Salary</t></si>"
                                 "<si><r><t>Rent</t></r><r><t xml:space=\"preserve\"> paid</t></r>"
                                 "<rPh><t>ignored guide</t></rPh></si></sst>"},
    });
}

// Serves for notes pages as well as slides, so the filter has to tell them apart by the part's
// path.
std::string slideXml(const std::string& paras) {
    return "<p:sld " + kP + "><p:cSld><p:spTree><p:sp><p:txBody>" + paras + "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
}

// The slide list decides the order, not the file numbers: rId7 comes first and leads to
// slide2.xml, then rId3 to slide1.xml. A break inside a paragraph starts a new line, and the notes
// follow after the slides.
std::string pptx() {
    return zipOf({
        {"ppt/presentation.xml", "<p:presentation " + kP + "><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId7\"/>"
                                 "<p:sldId id=\"257\" r:id=\"rId3\"/></p:sldIdLst></p:presentation>"},
        {"ppt/_rels/presentation.xml.rels", kRels + "<Relationship Id=\"rId3\" Target=\"slides/slide1.xml\"/>"
                                                    "<Relationship Id=\"rId7\" Target=\"slides/slide2.xml\"/></Relationships>"},
        {"ppt/slides/slide1.xml", slideXml("<a:p><a:r><a:t>Second slide</a:t></a:r></a:p>")},
        {"ppt/slides/slide2.xml", slideXml("<a:p><a:r><a:t>First </a:t></a:r><a:r><a:t>slide</a:t></a:r>"
                                           "<a:br/><a:r><a:t>its second line</a:t></a:r></a:p>")},
        {"ppt/notesSlides/notesSlide1.xml", slideXml("<a:p><a:r><a:t>speaker notes</a:t></a:r></a:p>")},
    });
}

// Used both in a package and in a flat file, which must give the same text. The span joins up to
// "OpenDocument", the s element stands for three spaces, and the tab becomes one space. The
// footnote and the annotation sit in the middle of the body but are expected after it, without the
// citation mark "1" or the comment's creator.
const std::string kOdtBody =
    "<office:body><office:text><text:h>Title here</text:h>"
    "<text:p>Open<text:span>Document</text:span> text<text:s text:c=\"3\"/>spaced<text:tab/>tabbed"
    "<text:note><text:note-citation>1</text:note-citation><text:note-body><text:p>the footnote</text:p>"
    "</text:note-body></text:note> after the note</text:p>"
    "<office:annotation><dc:creator>Someone</dc:creator><text:p>a comment</text:p></office:annotation>"
    "<table:table><table:table-row><table:table-cell><text:p>cell one</text:p></table:table-cell>"
    "<table:table-cell><text:p>cell two</text:p></table:table-cell></table:table-row></table:table>"
    "</office:text></office:body>";

std::string odt() {
    return zipOf({{"mimetype", "application/vnd.oasis.opendocument.text"},
                  {"content.xml", "<office:document-content " + kO + ">" + kOdtBody + "</office:document-content>"}});
}

// Cells of a row are parted by a tab, while the two paragraphs within the second cell are joined
// by a space, giving "alpha\tbeta gamma". The row with just an empty cell adds no line.
std::string ods() {
    return zipOf({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                  {"content.xml", "<office:document-content " + kO + "><office:body><office:spreadsheet><table:table>"
                                  "<table:table-row><table:table-cell><text:p>alpha</text:p></table:table-cell>"
                                  "<table:table-cell><text:p>beta</text:p><text:p>gamma</text:p></table:table-cell>"
                                  "</table:table-row><table:table-row><table:table-cell/></table:table-row>"
                                  "</table:table></office:spreadsheet></office:body></office:document-content>"}});
}

// Each slide's paragraph becomes a line, with no blank line between the slides, unlike the text
// expected from the pptx.
std::string odp() {
    return zipOf({{"mimetype", "application/vnd.oasis.opendocument.presentation"},
                  {"content.xml", "<office:document-content " + kO + "><office:body><office:presentation>"
                                  "<draw:page><draw:frame><draw:text-box><text:p>slide one</text:p></draw:text-box></draw:frame></draw:page>"
                                  "<draw:page><draw:frame><draw:text-box><text:p>slide two</text:p></draw:text-box></draw:frame></draw:page>"
                                  "</office:presentation></office:body></office:document-content>"}});
}

// The filter goes from the container to the package document, then through the spine's ids to the
// manifest's files, so chapter one comes first although chapter two is stored before it. The href
// "ch%25202.xhtml" must be decoded exactly once, to "ch%202.xhtml", which is the part's literal
// name; decoding it again would look for "ch 2.xhtml". Title, style and script give no text, and
// named HTML entities such as &mdash; must be understood though XML itself doesn't define them.
std::string epub() {
    const std::string x = "xmlns=\"http://www.w3.org/1999/xhtml\"";
    return zipOf({
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml", "<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                                   "<rootfile full-path=\"OEBPS/content.opf\"/></rootfiles></container>"},
        {"OEBPS/text/ch%202.xhtml", "<!DOCTYPE html><html " + x + "><head><title>no</title></head><body>"
                                    "<p>Chapter&nbsp;two&mdash;text</p></body></html>"},
        {"OEBPS/content.opf", "<package xmlns=\"http://www.idpf.org/2007/opf\"><manifest>"
                              "<item id=\"c1\" href=\"text/ch1.xhtml\"/><item id=\"c2\" href=\"text/ch%25202.xhtml\"/>"
                              "</manifest><spine><itemref idref=\"c1\"/><itemref idref=\"c2\"/></spine></package>"},
        {"OEBPS/text/ch1.xhtml", "<html " + x + "><head><style>p { color: red }</style></head><body>"
                                 "<h1>Chapter one</h1><p>First <b>bold</b> words<br/>next line</p>"
                                 "<script>var hidden = 1;</script></body></html>"},
    });
}

const std::string kRtf =
    R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0 Arial;}}{\colortbl;\red0\green0\blue0;})"
    R"({\*\generator Nobody;}\f0 Caf\'e9 au lait\par )"
    R"(Unicode \u8364?uro and \uc2\u8212--dash\par )"
    R"(Cell A\cell Cell B\cell\row )"
    R"(Body end{\footnote\pard a footnote}\par})";

TEST(DocumentFilter, DocumentsBecomeTheirText) {
    // Some expected strings are split in the middle of a word because a hex escape takes in every
    // hex digit after it: written together, "\x94" and "dash" would read the d and the a as part
    // of the escape.
    struct Case {
        const char* file;
        std::string content;
        std::string text;
    } cases[] = {
        {"report.docx", docx(),
         "The word Pelagrin is split\nbefore after the tab\ncell one\ncell two\nboxed text\na footnote\na comment\n"},
        {"book.XLSX", xlsx(), "Budget\nSalary\t42.5\nRent paid\tTRUE\nNotes\ninline note\n"},
        {"deck.pptx", pptx(), "First slide\nits second line\n\nSecond slide\n\nspeaker notes\n"},
        {"letter.odt", odt(),
         "Title here\nOpenDocument text   spaced tabbed after the note\ncell one\ncell two\nthe footnote\na comment\n"},
        {"table.ods", ods(), "alpha\tbeta gamma\n"},
        {"talk.odp", odp(), "slide one\nslide two\n"},
        {"flat.fodt", "<?xml version=\"1.0\"?><office:document " + kO + ">" + kOdtBody + "</office:document>",
         "Title here\nOpenDocument text   spaced tabbed after the note\ncell one\ncell two\nthe footnote\na comment\n"},
        {"novel.epub", epub(), "Chapter one\nFirst bold words\nnext line\nChapter two\xE2\x80\x94" "text\n"},
        {"memo.rtf", kRtf,
         "Caf\xC3\xA9 au lait\nUnicode \xE2\x82\xAC" "uro and \xE2\x80\x94" "dash\nCell A Cell B \nBody end\na footnote\n"},
    };
    const TDocConverter conv(test::programFilters());
    for (const Case& c : cases) {
        // New folders for each case, so no text file of an earlier case can be read by mistake.
        test::TempDir docs, temp;
        docs.writeFile(c.file, c.content);
        // The kind comes from the name, as for a real document, so "book.XLSX" also covers an
        // extension in upper case.
        const int kind = converterKindOf(c.file);
        ASSERT_TRUE(conv.hasFilter(kind)) << c.file;
        std::string textPath;
        // A failed conversion leaves no file to compare, so the test stops here instead of going
        // on to read it.
        ASSERT_EQ(conv.convertToText(kind, docs.at(c.file), temp.path(), textPath), ConvertResult::converted) << c.file;
        // readFile takes a name within the folder, so the folder's path is cut from the front of
        // the reported path.
        EXPECT_EQ(temp.readFile(textPath.substr(temp.path().size())), c.text) << c.file;
    }
}

TEST(DocumentFilter, DamagedDocumentsAndBombsAreRefused) {
    // 4 << 20 is 4,194,304 characters, four times the limit set below. One repeated letter packs
    // very small, so the document itself gives no hint of the size of its text.
    const std::string bigText(4 << 20, 'x');
    // The cut package keeps its first 200 bytes and so loses the directory at its end. The entity
    // bomb is small on purpose: b expands to 8 * 10 = 80 letters and is used four times, 320 in
    // all, far below the size limit, so it has to be refused for another reason than its output.
    // The external entity names a local file whose contents must not reach the text.
    struct Case {
        const char* name;
        const char* file;
        std::string content;
    } cases[] = {
        {"cut package", "cut.docx", docx().substr(0, 200)},
        {"not a package", "plain.xlsx", "just some text, no ZIP"},
        {"no document part", "empty.docx", zipOf({{"[Content_Types].xml", "<Types/>"}})},
        {"bad XML", "bad.odt", zipOf({{"content.xml", "<office:document-content " + kO + "><office:body><text:p>open"}})},
        {"entity bomb", "bomb.docx",
         zipOf({{"word/document.xml",
                 "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                 "<w:document " + kW + "><w:body>" + wordPara({"&b;&b;&b;&b;"}) + "</w:body></w:document>"}})},
        {"external entity", "ext.fodt",
         "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><office:document " + kO +
             "><office:body><office:text><text:p>&e;</text:p></office:text></office:body></office:document>"},
        // Text that decompresses far beyond what the conversion may write.
        {"zip bomb", "big.docx", zipOf({{"word/document.xml", "<w:document " + kW + "><w:body>" + wordPara({bigText}) +
                                                                  "</w:body></w:document>"}})},
        {"epub without its package document", "lost.epub", zipOf({{"OEBPS/ch1.xhtml", "<html><body><p>x</p></body></html>"}})},
        {"rtf that is not", "fake.rtf", "plain text"},
    };
    TFilterSetup setup = test::programFilters();
    // Sets the limit to 1 MiB, which the zip bomb's text exceeds. The other cases stay far below
    // it and have to fail on their own account.
    setup.fileSizeLimit = 1 << 20;
    const TDocConverter conv(setup);
    for (const Case& c : cases) {
        test::TempDir docs, temp;
        docs.writeFile(c.file, c.content);
        std::string textPath;
        // EXPECT and not ASSERT, so one document that is wrongly accepted doesn't keep the
        // remaining cases from being tried.
        EXPECT_EQ(conv.convertToText(converterKindOf(c.file), docs.at(c.file), temp.path(), textPath),
                  ConvertResult::failed)
            << c.name;
        EXPECT_EQ(textPath, "") << c.name;
    }
}

}  // namespace
}  // namespace pgr
