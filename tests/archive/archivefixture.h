#pragma once

// Catalogs and images for the archive tests: sample media, real ISO images written by xorriso
// with MD5s, recorded through the catalog as the burner records what it wrote.

#include "archive/catalog.h"
#include "support/tempdir.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fardello::archive::test {

std::string Bytes(const QString& path);
QByteArray ReadAll(const QString& path);

MediumRecord SampleMedium(const std::string& name, const std::string& volumeId, const std::string& created = "2025010112000000");
// count files "/<folder>/f<i>.dat" copied from "/src/<folder>/f<i>.dat", sizes i, times i s.
std::vector<FileRecord> SampleFiles(const std::string& folder, int count);

// Writes source as an ISO image with an MD5 per file; empty on success, else xorriso's words.
QString MakeImage(const QString& source, const QString& iso, const QString& volumeId, const std::string& created,
                  bool md5 = true);
// Records the image as the burner does: each file's MD5 read back from the image, its size and
// time from the source folder it was made of. Answers the medium's id.
int64_t RecordImage(Catalog& catalog, const QString& iso, const QString& source, const std::string& name,
                    const std::string& volumeId, const std::string& created);
// The block of a file's data in an image (xorriso's report), -1 when not found.
qint64 FileBlock(const QString& iso, const QString& path);
// Flips one byte of a file at offset.
bool FlipByte(const QString& file, qint64 offset);

// The helper program that records a medium and waits halfway (see record_helper.cpp).
QString RecordHelper();

// What a program run by a test said, and its exit status (-1: it crashed or did not end).
struct Outcome {
    int code = -1;
    QString out;
    QString err;
};
// A program of the build, by its path below the build folder ("src/cli/fardello-pack").
QString Built(const QString& relative);
// Runs a program with its settings and data under home, offscreen, in the C.UTF-8 locale; one
// that has not ended after two minutes is killed and fails the test.
Outcome RunIn(const QString& home, const QString& program, const QStringList& args);

// Tests that run the programs: a home of their own, a work folder holding the catalog, and a
// folder of sources.
class ProgramsTest : public ::testing::Test {
protected:
    Outcome Run(const QString& program, const QStringList& args) { return RunIn(home.path(), program, args); }
    Outcome Archive(const QStringList& args) { return Run(Built("src/app/ui/fardello-archive"), QStringList{"--catalog", catalogPath} + args); }
    Outcome Pack(const QStringList& args) { return Run(Built("src/cli/fardello-pack"), QStringList{"--catalog", catalogPath} + args); }

    TestDir home;
    TestDir work;
    TestDir src;
    QString catalogPath = work.file("catalog.sqlite");
};

} // namespace fardello::archive::test
