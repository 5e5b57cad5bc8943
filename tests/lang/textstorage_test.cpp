#include "lang/textstorage.h"

#include <QVariant>
#include <gtest/gtest.h>

using namespace fardello;

namespace {

// A storage as a form defines it: the English texts, frozen by Loaded.
struct Storage {
    Storage()
    {
        texts.setItems({QStringLiteral("Total size : %s"), QStringLiteral("Kb."),
                        QStringLiteral("Duplicate Found :"), QStringLiteral("Remove"),
                        QStringLiteral("Kb.")});
        texts.Loaded();
    }
    TTextStorage texts;
};

} // namespace

TEST(TTextStorage, BeforeAnyLanguageTheSourceTextComesBack)
{
    Storage s;
    EXPECT_EQ(s.texts.Translate(QStringLiteral("Duplicate Found :")),
              QStringLiteral("Duplicate Found :"));
    EXPECT_EQ(s.texts.Translate(QStringLiteral("Not listed %d")), QStringLiteral("Not listed %d"));
    EXPECT_EQ(s.texts.Translate(QString()), QString());
}

TEST(TTextStorage, TranslatesByTheSourceTextIgnoringCase)
{
    Storage s;
    s.texts.setItems({QStringLiteral("Taille totale : %s"), QStringLiteral("Ko."),
                      QStringLiteral("Doublon :"), QStringLiteral("unused"),
                      QStringLiteral("Kio.")});
    EXPECT_EQ(s.texts.Translate(QStringLiteral("Duplicate Found :")), QStringLiteral("Doublon :"));
    EXPECT_EQ(s.texts.Translate(QStringLiteral("DUPLICATE found :")), QStringLiteral("Doublon :"));
    // "unused" marks a line without translation.
    EXPECT_EQ(s.texts.Translate(QStringLiteral("remove")), QStringLiteral("remove"));
    // The first of two equal source lines answers.
    EXPECT_EQ(s.texts.Translate(QStringLiteral("Kb.")), QStringLiteral("Ko."));
    EXPECT_EQ(s.texts.Translate(QStringLiteral("Unknown")), QStringLiteral("Unknown"));
    // The source texts stay as the form defined them.
    EXPECT_EQ(s.texts.SourceTexts().at(2), QStringLiteral("Duplicate Found :"));
}

TEST(TTextStorage, LaterLanguagesReplaceLinesInPlace)
{
    Storage s;
    s.texts.setItem(2, QStringLiteral("Doublon :"));
    s.texts.setItem(1, QStringLiteral("Ko."));
    EXPECT_EQ(s.texts.Translate(QStringLiteral("Duplicate Found :")), QStringLiteral("Doublon :"));
    // A shorter language file leaves the other lines in the language before.
    s.texts.setItem(1, QStringLiteral("KB"));
    s.texts.setItem(99, QStringLiteral("ignored"));
    EXPECT_EQ(s.texts.Translate(QStringLiteral("Kb.")), QStringLiteral("KB"));
    EXPECT_EQ(s.texts.Translate(QStringLiteral("Duplicate Found :")), QStringLiteral("Doublon :"));
    // Items replaced by a shorter list: the lines beyond it have no translation.
    s.texts.setItems({QStringLiteral("Taille : %s")});
    EXPECT_EQ(s.texts.Translate(QStringLiteral("total size : %s")), QStringLiteral("Taille : %s"));
    EXPECT_EQ(s.texts.Translate(QStringLiteral("Remove")), QStringLiteral("Remove"));
}

TEST(TTextStorage, SourceTextsAreFrozenByLoaded)
{
    TTextStorage texts;
    texts.setItems({QStringLiteral("Open")});
    // Not loaded yet: nothing is a lookup key.
    EXPECT_EQ(texts.Translate(QStringLiteral("Open")), QStringLiteral("Open"));
    texts.Loaded();
    texts.setItems({QStringLiteral("Ouvrir")});
    texts.Loaded(); // a second call does not take the translation as a source
    EXPECT_EQ(texts.Translate(QStringLiteral("Open")), QStringLiteral("Ouvrir"));
    EXPECT_EQ(texts.Translate(QStringLiteral("Ouvrir")), QStringLiteral("Ouvrir"));
    EXPECT_EQ(texts.SourceTexts(), QStringList{QStringLiteral("Open")});
}

TEST(TTextStorage, ItemsIsAPropertyForTheLanguageMachinery)
{
    TTextStorage texts;
    texts.setObjectName(QStringLiteral("texts"));
    texts.setItems({QStringLiteral("Yes"), QStringLiteral("No")});
    texts.Loaded();
    ASSERT_TRUE(
        texts.setProperty("Items", QStringList{QStringLiteral("Oui"), QStringLiteral("Non")}));
    EXPECT_EQ(texts.property("Items").toStringList(),
              (QStringList{QStringLiteral("Oui"), QStringLiteral("Non")}));
    EXPECT_EQ(texts.Translate(QStringLiteral("no")), QStringLiteral("Non"));
}
