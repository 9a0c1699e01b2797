#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "resources/XMLDocument.h"
#include "resources/ResourceManager.h"
#include "support/HostileFiles.h"
#include "support/LuaTestSupport.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>
#include <luabind/luabind.hpp>
#include <filesystem>
#include <functional>
#include <unistd.h>

using namespace QeltEngine;
using Element = XMLDocument::XMLElement;

namespace {

std::shared_ptr<Element> element(const std::string& name, const std::string& value = "") {
    auto e = std::make_shared<Element>(name);
    e->SetValue(value);
    return e;
}

bool loadText(XMLDocument& document, const std::string& text) {
    MemoryDataStream stream(text.data(), static_cast<uint32_t>(text.size()));
    stream.retain();
    return document.LoadFromStream(&stream);
}

// Loads the text the two ways a document is read (way 0: from a file of the
// folder, way 1: from a stream); gives whether it loaded and the rows written.
bool loadEitherWay(XMLDocument& document, const TempFolder& folder, const std::string& text, int way,
                   std::string& rows) {
    LogBatch batch;
    bool loaded;
    if (way == 0) {
        TempFolder::write(folder.path() + "d.xml", text);
        loaded = document.Load(folder.path() + "d.xml");
    } else {
        loaded = loadText(document, text);
    }
    rows = batch.takeText();
    return loaded;
}

} // namespace

TEST(XMLDocumentWriter, LayoutRules) {
    auto empty = element("a");
    EXPECT_EQ(empty->GetString(""), "<a/>");

    auto value = element("v", "0.5");
    EXPECT_EQ(value->GetString(""), "<v>0.5</v>");

    auto root = element("r");
    root->AddElement(element("c"));
    EXPECT_EQ(root->GetString(""), "<r>\n    <c/>\n</r>");

    auto top = element("top");
    auto middle = element("mid");
    middle->AddAttribute("k", "1");
    middle->AddElement(element("leaf", "x"));
    top->AddElement(middle);
    EXPECT_EQ(top->GetString("  "),
              "  <top>\n      <mid k=\"1\">\n          <leaf>x</leaf>\n      </mid>\n  </top>");

    // A value and children: children follow the value, the closing tag
    // carries no indent.
    auto both = element("b", "t");
    both->AddElement(element("c"));
    EXPECT_EQ(both->GetString(""), "<b>t    <c/>\n</b>");
}

TEST(XMLDocumentWriter, DuplicateAttributesKeptInOrder) {
    auto e = element("e");
    e->AddAttribute("n", "1");
    e->AddAttribute("n", "2");
    EXPECT_EQ(e->GetString(""), "<e n=\"1\" n=\"2\"/>");
    ASSERT_TRUE(e->FindAttribute("n"));
    EXPECT_EQ(e->FindAttribute("n")->value, "1");
    EXPECT_EQ(e->GetAttribute("N"), nullptr);
    EXPECT_FALSE(e->HasAttribute("m"));
    EXPECT_EQ(e->GetAttributes().size(), 2u);
}

// Text that the parser would change (entities, quotes, CR) must come back
// exactly, and the re-written text must equal the first one, or the player
// files' checksums fail.
TEST(XMLDocumentWriter, SpecialCharactersRoundTrip) {
    const std::vector<std::string> values = {
        "plain",  "Tom&Jerry", "a<b",       "x>y",       "say \"hi\"", "it's",
        "&amp;",  "&#65;",     "cr\rhere",  "crlf\r\n",  "tab\tlf\n",  "  two  spaces ",
        "caf\xc3\xa9", "\xe9", "",
        // Control bytes, NUL among them, and bytes that are no UTF-8.
        std::string("nul\0byte", 8), std::string("\0", 1), "\x01\x02\x1b\x1f\x7f", "bell\a\bvt\v\f",
        "\xff\xfe\x80", "lead\xc3", "\xc3\"quote\xe2\x82", "\xef\xbb\xbf" "bom",
    };
    TempFolder folder{TempFolder::kPointHomeHere};
    for (const std::string& v : values) {
        XMLDocument document("Root");
        auto child = element("Child");
        child->AddAttribute("Name", v);
        document.GetRoot()->AddElement(child);
        const std::string written = document.GetRoot()->GetString("");
        const std::string path = folder.slash() + "roundtrip.xml";
        ASSERT_TRUE(document.Save(path));

        XMLDocument loaded("Other");
        ASSERT_TRUE(loaded.Load(path)) << "value " << v << " error " << loaded.GetErrorId();
        ASSERT_EQ(loaded.GetRoot()->GetElements().size(), 1u);
        EXPECT_EQ(loaded.GetRoot()->GetElements()[0]->FindAttribute("Name")->value, v);
        EXPECT_EQ(loaded.GetRoot()->GetString(""), written);
    }
}

TEST(XMLDocumentWriter, EscapedElementTextRoundTrips) {
    TempFolder folder{TempFolder::kPointHomeHere};
    XMLDocument document("Root");
    document.GetRoot()->AddElement(element("T", "a&b<c>\"d\""));
    ASSERT_TRUE(document.Save(folder.slash() + "t.xml"));
    EXPECT_EQ(TempFolder::read(folder.slash() + "t.xml"),
              "<Root>\n    <T>a&amp;b&lt;c>\"d\"</T>\n</Root>");
    XMLDocument loaded("x");
    ASSERT_TRUE(loaded.Load(folder.slash() + "t.xml"));
    EXPECT_EQ(loaded.GetRoot()->GetElements()[0]->GetValue(), "a&b<c>\"d\"");
}

// Documents the parser can't take safely are refused with an Error row and
// leave the previous tree; everything at the limits still loads.
TEST(XMLDocumentLoad, MalformedDocumentsAreRefused) {
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "<a>";
        for (int i = 0; i < depth; ++i) text += "</a>";
        return text;
    };
    auto attributes = [](int count) {
        std::string text = "<a";
        for (int i = 0; i < count; ++i) text += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
        return text + "/>";
    };
    auto unquoted = [](int count) {
        std::string text = "<a";
        for (int i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=1";
        return text + "/>";
    };
    struct Case {
        const char* name;
        std::string text;
        bool loads;
    };
    const Case cases[] = {
        {"nesting at the limit", nested(XMLDocument::kMaxDepth), true},
        {"nesting past the limit", nested(XMLDocument::kMaxDepth + 1), false},
        {"40,000 levels", nested(40000), false},
        {"40,000 unclosed levels", nested(40000).substr(0, 40000 * 3), false},
        {"deep self-closed siblings", "<r>" + std::string() + "<a/><a/><a/></r>", true},
        {"comment and CDATA hide tags", "<r><!-- <a><a><a> --><![CDATA[<a><a>]]></r>", true},
        {"attributes at the limit", attributes(XMLDocument::kMaxAttributesPerElement), true},
        {"200,000 attributes", attributes(200000), false},
        // Not well-formed, but the parser takes them, one quadratic check each.
        {"200,000 unquoted attributes", unquoted(200000), false},
        {"quotes inside values", "<r a='x\"y' b=\"'\"/>", true},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int way = 0; way < 2; ++way) {
            XMLDocument document("before");
            std::string rows;
            const bool loaded = loadEitherWay(document, folder, c.text, way, rows);
            if (c.loads) continue; // parse errors of their own are fine
            EXPECT_FALSE(loaded);
            EXPECT_EQ(document.GetErrorId(), 1);
            EXPECT_EQ(document.GetRoot()->GetName(), "before");
            EXPECT_NE(rows.find("refused"), std::string::npos) << rows;
        }
    }
    // A folder where a file is expected is unreadable, not missing and not
    // a crash.
    std::filesystem::create_directories(folder.path() + "dir.xml");
    XMLDocument document("before");
    EXPECT_FALSE(document.Load(folder.path() + "dir.xml"));
    EXPECT_EQ(document.GetErrorId(), 1);
    EXPECT_FALSE(document.Load(folder.path() + "none.xml"));
    EXPECT_EQ(document.GetErrorId(), 2);
}

// The depth is the parser's own: levels after what it ends at its first '>'
// (a processing instruction, a declaration without its '?') count, tags
// that a character reference or a UTF-8 lead byte carries it over do not
// (a file is read as its declaration says, Latin-1 by default, a stream as
// UTF-8), nor does what follows the error that ends its parse. A leaf one
// level past the limit is refused as Save refuses to write it.
TEST(XMLDocumentLoad, DepthIsCountedAsTheParserNests) {
    auto opened = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "<a>";
        return text;
    };
    auto nested = [&opened](int depth, const std::string& inside = "") {
        std::string text = opened(depth) + inside;
        for (int i = 0; i < depth; ++i) text += "</a>";
        return text;
    };
    const int limit = XMLDocument::kMaxDepth;
    enum Outcome { kLoads, kRefused, kParseError };
    struct Case {
        const char* name;
        std::string text;
        Outcome file, stream;
    };
    const std::string between = "<s a='>' b=\"<\"/><?p <a>?><![CDATA[<a>]]><!-- <a> --><!x <a>>&#x<a>x41;\n";
    // The innermost <s/> is at the limit.
    std::string everyKind;
    for (int i = 1; i < limit; ++i) everyKind += "<a>" + between;
    for (int i = 1; i < limit; ++i) everyKind += "</a>";
    std::string leadBytes = "<r>";
    for (int i = 0; i < 300; ++i) leadBytes += "\xC3<a>";
    leadBytes += "</r>";
    const Case cases[] = {
        {"400,000 levels after a processing instruction", "<r><?p>" + opened(400000), kRefused, kRefused},
        {"400,000 levels after a declaration closed by '>'", "<?xml version=\"1.0\">" + opened(400000), kRefused,
         kRefused},
        {"one level past the limit after a processing instruction", "<?p>" + nested(limit + 1), kRefused, kRefused},
        {"a leaf one level past the limit", nested(limit, "<s/>"), kRefused, kRefused},
        {"the limit with every kind of node at every level", "<?xml version='1.0'?>" + everyKind, kLoads, kLoads},
        {"levels inside a character reference", "<r>&#x" + opened(300) + "x41;</r>", kLoads, kLoads},
        {"levels after lead bytes", leadBytes, kRefused, kLoads},
        {"levels after the error that ends the parse", "<r a='1' a='2'>" + nested(300) + "</r>", kParseError,
         kParseError},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int way = 0; way < 2; ++way) {
            XMLDocument document("before");
            std::string rows;
            const bool loaded = loadEitherWay(document, folder, c.text, way, rows);
            const Outcome outcome = way == 0 ? c.file : c.stream;
            EXPECT_EQ(loaded, outcome == kLoads) << (way == 0 ? "file" : "stream");
            EXPECT_EQ(rows.find(" refused: elements nest deeper than 256 levels") != std::string::npos,
                      outcome == kRefused)
                << (way == 0 ? "file" : "stream") << ": " << rows;
            if (outcome == kLoads) {
                int depth = 0;
                for (const Element* e = document.GetRootElement(); e;
                     e = e->elementList().empty() ? nullptr : e->elementList().back().get())
                    ++depth;
                EXPECT_EQ(depth, std::string(c.name).rfind("the limit", 0) == 0 ? limit : 1);
            }
        }
    }
}

TEST(XMLDocumentModel, CyclesAreRefused) {
    auto root = element("root");
    auto child = element("child");
    auto grandchild = element("grandchild");
    EXPECT_TRUE(root->AddElement(child));
    EXPECT_TRUE(child->AddElement(grandchild));
    LogBatch batch;
    EXPECT_FALSE(grandchild->AddElement(root));
    EXPECT_FALSE(child->AddElement(child));
    EXPECT_FALSE(root->AddElement(nullptr));
    EXPECT_TRUE(root->AddElement(grandchild)); // shared, not a cycle
    EXPECT_EQ(root->GetString(""), "<root>\n    <child>\n        <grandchild/>\n    </child>\n    <grandchild/>\n</root>");
    EXPECT_NE(batch.takeText().find("under itself"), std::string::npos);
}

// Trees a script builds element by element have no parser in front of them:
// one deeper than any load accepts (or one that shares elements so widely
// that writing it out would never end) is written nowhere, with an Error row,
// and a deep chain is released without one destructor frame per level.
// Elements a script still holds stay whole.
TEST(XMLDocumentModel, DeepAndWideBuiltTreesAreRefusedAndReleased) {
    TempFolder folder;
    const std::string path = folder.slash() + "kept.xml";
    TempFolder::write(path, "<old/>");
    auto chain = [](XMLDocument& document, int levels, std::shared_ptr<Element>* middle) {
        std::shared_ptr<Element> last = document.GetRoot();
        for (int i = 1; i < levels; ++i) {
            auto next = element("e");
            last->AddElement(next);
            last = next;
            if (middle && i == levels / 2) *middle = next;
        }
    };
    {
        XMLDocument atLimit("r");
        chain(atLimit, XMLDocument::kMaxDepth, nullptr);
        ASSERT_TRUE(atLimit.Save(path));
        XMLDocument back("x");
        ASSERT_TRUE(back.Load(path));
        EXPECT_EQ(back.GetRoot()->GetString(""), atLimit.GetRoot()->GetString(""));
    }
    TempFolder::write(path, "<old/>");
    std::shared_ptr<Element> middle;
    {
        XMLDocument deep("r");
        chain(deep, 100000, &middle);
        LogBatch batch;
        EXPECT_EQ(deep.GetRoot()->GetString(""), "");
        EXPECT_FALSE(deep.Save(path));
        const std::string rows = batch.takeText();
        EXPECT_NE(rows.find("deeper than 256 levels"), std::string::npos) << rows.substr(0, 400);
    }
    EXPECT_EQ(TempFolder::read(path), "<old/>");
    // The script's element outlived the document with everything under it.
    int below = 0;
    for (const Element* e = middle.get(); !e->elementList().empty(); e = e->elementList()[0].get()) ++below;
    EXPECT_EQ(below, 100000 - 1 - 100000 / 2);
    middle.reset();

    // Forty levels, each holding the next one twice: 2^40 elements written out.
    XMLDocument wide("r");
    std::shared_ptr<Element> last = wide.GetRoot();
    for (int i = 0; i < 40; ++i) {
        auto next = element("w");
        last->AddElement(next);
        last->AddElement(next);
        last = next;
    }
    LogBatch batch;
    EXPECT_EQ(wide.GetRoot()->GetString(""), "");
    EXPECT_FALSE(wide.Save(path));
    EXPECT_NE(batch.takeText().find("elements would be written"), std::string::npos);
}

// What a load would refuse is refused before any text is built: too many
// attributes in one element, or a text whose written-out length (shared
// elements repeated at each place, indents included) is past the limit.
// The measure is the exact length of the text, whatever the escaping.
TEST(XMLDocumentModel, OversizedBuiltTreesAreMeasuredAndRefused) {
    TempFolder folder;
    const std::string path = folder.slash() + "kept.xml";
    TempFolder::write(path, "<old/>");
    struct Case {
        const char* what;
        std::function<void(XMLDocument&)> build;
        const char* row;
    };
    const Case cases[] = {
        {"200,000 attributes",
         [](XMLDocument& d) {
             for (int i = 0; i < 200000; ++i) d.GetRoot()->AddAttribute("a" + std::to_string(i), "v");
         },
         "more than 1024 attributes"},
        {"one long element shared 30,000 times",
         [](XMLDocument& d) {
             auto big = element("big");
             big->AddAttribute("v", std::string(10000, 'x'));
             for (int i = 0; i < 30000; ++i) d.GetRoot()->AddElement(big);
         },
         "longer than"},
        {"a million shared leaves 250 levels down",
         [](XMLDocument& d) {
             std::shared_ptr<Element> last = d.GetRoot();
             for (int i = 0; i < 250; ++i) {
                 auto next = element("e");
                 last->AddElement(next);
                 last = next;
             }
             auto leaf = element("l");
             for (int i = 0; i < 1000000; ++i) last->AddElement(leaf);
         },
         "longer than"},
        {"sixty levels, each holding the next twice, built from the bottom and added",
         [](XMLDocument& d) {
             auto below = element("e");
             for (int i = 0; i < 60; ++i) {
                 auto next = element("e");
                 next->AddElement(below);
                 next->AddElement(below);
                 below = next;
             }
             d.GetRoot()->AddElement(below);
         },
         "elements would be written"},
    };
    for (const Case& c : cases) {
        XMLDocument document("r");
        c.build(document);
        LogBatch batch;
        EXPECT_EQ(document.GetRoot()->GetString(""), "") << c.what;
        EXPECT_FALSE(document.Save(path)) << c.what;
        const std::string rows = batch.takeText();
        EXPECT_NE(rows.find(c.row), std::string::npos) << c.what << ": " << rows.substr(0, 300);
        EXPECT_EQ(TempFolder::read(path), "<old/>") << c.what;
    }

    // At the attribute limit the tree is written and loads back.
    XMLDocument atLimit("r");
    for (int i = 0; i < XMLDocument::kMaxAttributesPerElement; ++i)
        atLimit.GetRoot()->AddAttribute("a" + std::to_string(i), "v");
    ASSERT_TRUE(atLimit.Save(path));
    XMLDocument back("x");
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back.GetRoot()->attributeList().size(), static_cast<std::size_t>(XMLDocument::kMaxAttributesPerElement));

    // The measured length is the text's, for every escaping and indent.
    XMLDocument mixed("root");
    auto shared = element("s", "t&<>\"\r\x01");
    shared->AddAttribute("q", "a\"b&c<d>e\r\0f\tg");
    auto inner = element("inner");
    inner->AddElement(shared);
    inner->AddElement(element("empty"));
    mixed.GetRoot()->AddElement(inner);
    mixed.GetRoot()->AddElement(shared);
    mixed.GetRoot()->AddElement(element("valued", "v"));
    inner->AddElement(element("both", "x"));
    inner->GetElements().back()->AddElement(shared);
    for (auto escaping : {Element::Escaping::kNone, Element::Escaping::kStored, Element::Escaping::kLegacy}) {
        for (const std::string indent : {"", "  ", "\t\t\t"}) {
            std::string why;
            long long length = -1;
            ASSERT_TRUE(mixed.GetRoot()->writable(why, escaping, indent.size(), &length));
            EXPECT_EQ(length, static_cast<long long>(mixed.GetRoot()->GetEscapedString(indent, escaping).size()))
                << "escaping " << static_cast<int>(escaping) << " indent " << indent.size();
        }
    }
}

TEST(XMLDocumentLoad, ConversionRules) {
    XMLDocument document("old");
    ASSERT_TRUE(loadText(document,
                         "<?xml version=\"1.0\"?>\n<!-- note -->\n"
                         "<root a=\"1\" b=\"x &amp; y\">text<first/>ignored<second><![CDATA[cd]]></second>"
                         "<third><inner/>late</third></root>"));
    EXPECT_EQ(document.GetErrorId(), 0);
    auto root = document.GetRoot();
    EXPECT_EQ(root->GetName(), "root");
    EXPECT_EQ(root->GetValue(), "text");
    ASSERT_EQ(root->GetAttributes().size(), 2u);
    EXPECT_EQ(root->GetAttribute("b")->value, "x & y");
    auto children = root->GetElements();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0]->GetName(), "first");
    EXPECT_EQ(children[1]->GetValue(), "cd");
    // A child element before the text: no value.
    EXPECT_EQ(children[2]->GetValue(), "");
    EXPECT_EQ(children[2]->GetElements().size(), 1u);
}

TEST(XMLDocumentLoad, FailuresKeepThePreviousRoot) {
    struct Case {
        const char* name;
        std::string text;
        int errorId; // -1: any parse error other than 0 and 2
    };
    const std::vector<Case> cases = {
        {"empty", "", 12},
        {"truncated", "<Players>\n    <Profiles CurrentPlayer=\"Ann\">\n        <Pla", -1},
        {"unclosed", "<a><b></a>", -1},
        {"quote in value", "<a n=\"x\"y\"/>", -1},
        {"only a comment", "<!-- nothing -->", 12},
        {"garbage", "\x01\x02 not xml", -1},
    };
    for (const Case& c : cases) {
        XMLDocument document("Keep");
        document.GetRoot()->AddElement(element("child"));
        EXPECT_FALSE(loadText(document, c.text)) << c.name;
        if (c.errorId >= 0)
            EXPECT_EQ(document.GetErrorId(), c.errorId) << c.name;
        else
            EXPECT_TRUE(document.GetErrorId() != 0 && document.GetErrorId() != 2) << c.name;
        EXPECT_EQ(document.GetRoot()->GetString(""), "<Keep>\n    <child/>\n</Keep>") << c.name;
    }
}

TEST(XMLDocumentLoad, MissingSources) {
    XMLDocument document("Keep");
    EXPECT_FALSE(document.LoadFromStream(nullptr));
    EXPECT_EQ(document.GetErrorId(), 2);
    EXPECT_EQ(document.GetRoot()->GetName(), "Keep");

    TempFolder folder{TempFolder::kPointHomeHere};
    EXPECT_FALSE(document.Load(folder.slash() + "missing.xml"));
    EXPECT_EQ(document.GetErrorId(), 2);
    ResourceManager::getInstance()->setResourceRoot(folder.slash());
    EXPECT_FALSE(document.LoadFromResource("missing.xml"));
    EXPECT_EQ(document.GetErrorId(), 2);
    EXPECT_EQ(document.GetRoot()->GetName(), "Keep");

    TempFolder::write(folder.slash() + "Data/font.fnt", "<font><info size=\"12\"/></font>");
    EXPECT_TRUE(document.LoadFromResource("Data/font.fnt"));
    EXPECT_EQ(document.GetErrorId(), 0);
    EXPECT_EQ(document.GetRoot()->GetName(), "font");
}

TEST(XMLDocumentSave, WritesExactTextAndCreatesFolders) {
    TempFolder folder{TempFolder::kPointHomeHere};
    XMLDocument document("r");
    document.GetRoot()->AddElement(element("c"));
    const std::string path = folder.slash() + "new/deeper/file.xml";
    ASSERT_TRUE(document.Save(path));
    EXPECT_EQ(TempFolder::read(path), "<r>\n    <c/>\n</r>");

    // Replacing leaves only the new file, no temporary files beside it.
    document.GetRoot()->SetName("s");
    ASSERT_TRUE(document.Save(path));
    EXPECT_EQ(TempFolder::read(path), "<s>\n    <c/>\n</s>");
    EXPECT_EQ(TempFolder::entries(folder.slash() + "new/deeper"), std::vector<std::string>{"file.xml"});
}

TEST(XMLDocumentSave, FailureIsReportedAndLeavesNothingBehind) {
    TempFolder folder{TempFolder::kPointHomeHere};
    XMLDocument document("r");
    // The parent "folder" is a file.
    TempFolder::write(folder.slash() + "plain", "x");
    EXPECT_FALSE(document.Save(folder.slash() + "plain/file.xml"));
    // The target is a folder: the rename fails, the temporary file goes.
    std::filesystem::create_directories(folder.slash() + "target.xml/inside");
    EXPECT_FALSE(document.Save(folder.slash() + "target.xml"));
    EXPECT_EQ(TempFolder::entries(folder.slash()), (std::vector<std::string>{"plain", "target.xml"}));
}

// ---- scripts' Load and LoadFromResource ------------------------------------------

namespace {

// Scripts run with a working folder, a data folder (the resource root) and a
// storage folder of their own; each is put back afterwards.
class XMLDocumentLua : public ::testing::Test {
protected:
    void SetUp() override {
        ResourceManager* resources = ResourceManager::getInstance();
        savedRoot = resources->getResourceRoot();
        resources->closeDataPackage();
        resources->setResourceRoot(data.slash());
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        savedCwd = cwd;
        ASSERT_EQ(chdir(work.path().c_str()), 0);
        luabind::globals(test::luaState())["storage"] = storage.slash();
    }
    void TearDown() override {
        EXPECT_EQ(chdir(savedCwd.c_str()), 0);
        ResourceManager::getInstance()->setResourceRoot(savedRoot);
    }
    void run(const std::string& code) { ASSERT_TRUE(test::runLua(code)); }
    std::string global(const char* name) { return test::luaGlobalText(name); }

    TempFolder work, data, storage;
    std::string savedRoot, savedCwd;
};

} // namespace

// What a script saves it reads back, by the same path: absolute (the storage
// folder) or relative to the working folder. A relative path with no file
// there still reads the data folder, as scripts' Load always did, while
// LoadFromResource reads nothing but the data folder.
TEST_F(XMLDocumentLua, LoadReadsBackWhatSaveWrote) {
    TempFolder::write(data.slash() + "Data/level.xml", "<Level n=\"1\"/>");
    TempFolder::write(work.slash() + "here.xml", "<Here/>");
    test::LogCapture log;
    run(R"(
        local d = XMLDocument('Slot')
        local e = XMLElement('Score')
        e:AddAttribute('by', 'Ann & "Bob" <3')
        e:SetValue('12')
        d:GetRootElement():AddElement(e)
        d:GetRootElement():AddElement(XMLElement('Empty'))
        saved = d:GetRootElement():GetString()
        assert(d:Save(storage .. 'slot.xml'))
        assert(d:Save('saves/slot.xml'))
        local function read(method, path)
            local r = XMLDocument('None')
            local ok = r[method](r, path)
            return tostring(ok) .. ':' .. r:GetRootElement():GetName()
        end
        absolute = XMLDocument('x')
        relative = XMLDocument('y')
        loaded = tostring(absolute:Load(storage .. 'slot.xml')) .. tostring(relative:Load('saves/slot.xml'))
        local name = absolute:GetRootElement():GetElements():get(0):GetAttribute('by').value
        byName = name
        fromLoad = read('Load', 'Data/level.xml') .. ' ' .. read('Load', 'here.xml')
        fromResource = read('LoadFromResource', 'Data/level.xml') .. ' ' ..
                       read('LoadFromResource', 'here.xml') .. ' ' ..
                       read('LoadFromResource', 'saves/slot.xml') .. ' ' ..
                       read('LoadFromResource', storage .. 'slot.xml')
        same = tostring(absolute:GetRootElement():GetString() == saved and
                        relative:GetRootElement():GetString() == saved)
    )");
    EXPECT_EQ(global("loaded"), "truetrue");
    EXPECT_EQ(global("same"), "true");
    EXPECT_EQ(global("byName"), "Ann & \"Bob\" <3");
    EXPECT_TRUE(std::filesystem::is_regular_file(work.slash() + "saves/slot.xml"));
    EXPECT_EQ(global("fromLoad"), "true:Level true:Here");
    EXPECT_EQ(global("fromResource"), "true:Level false:None false:None false:None");
    const std::string rows = log.text();
    EXPECT_EQ(rows.find("XMLDocument:"), std::string::npos) << rows;
}

// An XML element or attribute is one Lua value while a script holds it,
// whichever way the script meets it first: the second way gives the same
// value (rawequal), with the field set through the first and the entry of a
// weak-keyed table keyed by the first. An element the script made itself and
// added comes back as the value it made.
TEST_F(XMLDocumentLua, EachElementAndAttributeIsOneValueWhileHeld) {
    TempFolder::write(storage.slash() + "doc.xml", "<r><c a=\"1\" b=\"2\"/><d/></r>");
    struct Case {
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"d:GetRootElement()", "d:GetRootElement()"},
        {"c()", "c()"},
        {"c()", "theList():get(0)"},
        {"added(XMLElement('n'))", "last(d:GetRootElement():GetElements())"},
        {"pushed(XMLElement('n'))", "last(theList())"},
        {"pushed(c())", "last(theList())"},
        {"c():GetAttribute('a')", "c():GetAttribute('a')"},
        {"c():GetAttribute('a')", "c():GetAttributes():get(0)"},
        {"c():GetAttributes():get(0)", "c():GetAttribute('a')"},
        {"c():GetAttributes():get(1)", "c():GetAttributes():get(1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        run(std::string("local d = XMLDocument('x')\n"
                        "assert(d:Load(storage .. 'doc.xml'))\n"
                        "local function c() return d:GetRootElement():GetElements():get(0) end\n"
                        "local function last(list) return list:get(list:size() - 1) end\n"
                        "local list\n"
                        "local function theList() list = list or d:GetRootElement():GetElements(); return list end\n"
                        "local function added(e) d:GetRootElement():AddElement(e); return e end\n"
                        "local function pushed(e) theList():push_back(e); return e end\n"
                        "local a = ") + c.first + "\n"
            "a.mark = 'set through the first'\n"
            "local keys = setmetatable({}, {__mode = 'k'})\n"
            "keys[a] = 'entry'\n"
            "local b = " + c.second + "\n"
            "result = tostring(rawequal(a, b)) .. ', ' .. tostring(b.mark) .. ', ' .. tostring(keys[b])");
        EXPECT_EQ(global("result"), "true, set through the first, entry");
    }
}

// What is at the path decides, not the name: each case answers false at once
// (a FIFO does not wait for a writer), keeps the old tree and writes a row
// naming the file.
TEST_F(XMLDocumentLua, LoadRefusesWhatIsNoReadableDocumentWithARowNamingIt) {
    ASSERT_TRUE(writeHostileFiles(storage.slash()));
    TempFolder::write(storage.slash() + "broken.xml", "<Slot><Score></Slot>");
    TempFolder::write(storage.slash() + "comment.xml", "<!-- only a comment -->");
    TempFolder::write(data.slash() + "broken.xml", "<Slot>");
    struct Case {
        const char* name;
        std::string path;
        int errorId;            // 0: any parser error id above 2
        const char* row;
    };
    const std::string at = storage.slash();
    const Case cases[] = {
        {"missing, absolute", at + "missing.xml", 2, "does not exist"},
        {"missing, relative", "saves/missing.xml", 2, "does not exist"},
        {"a folder", at + "folder.bin", 1, "not a regular file"},
        {"a FIFO", at + "fifo.bin", 1, "not a regular file"},
        {"a device", at + "zero.bin", 1, "not a regular file"},
        {"over the size cap", at + "huge.bin", 1, "larger than"},
        {"broken XML", at + "broken.xml", 0, "not well-formed XML"},
        {"no element", at + "comment.xml", 0, "holds no element"},
        {"broken XML of the data folder", "broken.xml", 0, "not well-formed XML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        luabind::globals(test::luaState())["path"] = c.path;
        run("local d = XMLDocument('Keep')\n"
            "result = tostring(d:Load(path)) .. ' ' .. d:GetRootElement():GetName()\n"
            "errorId = d:GetErrorId()");
        EXPECT_EQ(global("result"), "false Keep");
        const int errorId = std::stoi(global("errorId"));
        if (c.errorId) EXPECT_EQ(errorId, c.errorId);
        else EXPECT_GT(errorId, 2);
        const std::string rows = log.text();
        EXPECT_NE(rows.find(c.path), std::string::npos) << rows;
        EXPECT_NE(rows.find(c.row), std::string::npos) << rows;
    }
}
