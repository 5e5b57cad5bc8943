/*
 * Builds the text of an xorriso command file, one command a line. Map, Compare, CheckMd5 and
 * MakeFolder each split an absolute path into folder and name, call Enter to change the working
 * folder on disk (m_disk, by -cdx) or in the image (m_image, by -cd), and then write a command
 * that carries only quoted names. Enter writes a change only when the folder differs from the one
 * remembered, and m_disk and m_image persist between calls. So the order of calls decides which
 * change commands appear. Text answers everything written so far.
 */
#include "burner/xorrisoscript.h"

#include "burner/xorrisotext.h"

#include <QList>

namespace fardello {

namespace {

// "/a/b/name" -> folder "/a/b" and name "name"; "/name" -> "/" and "name".
std::pair<QByteArray, QByteArray> SplitPath(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    // With no slash the whole text counts as a name in the top folder.
    if (slash < 0)
        return {QByteArray("/"), path};
    return {slash == 0 ? QByteArray("/") : path.left(slash), path.mid(slash + 1)};
}

} // namespace

void XorrisoScript::Command(const QByteArray& line)
{
    m_text += line;
    m_text += '\n';
}

void XorrisoScript::Enter(const char* command, const QByteArray& folder, QByteArray& current)
{
    // Repeated files of one folder cost no change command; current is set before writing, so the
    // next call compares with this folder.
    if (folder == current)
        return;
    current = folder;
    const QByteArray word = QByteArray(command) + ' ';
    QByteArray quoted = XorrisoQuote(folder);
    if (word.size() + quoted.size() <= MaxLine) {
        Command(word + quoted);
        return;
    }
    // From the top, then as many names at a time as one line takes. A name is at most 255
    // bytes, so at most 1022 quoted.
    Command(word + "\"/\"");
    QByteArray step;
    // Too long for one line, the folder is entered as "/" and then by relative steps. A step grows
    // name by name until the next name would pass MaxLine; then the step is written and a new one
    // starts from that name. Empty parts from a leading or doubled slash are skipped.
    for (const QByteArray& name : folder.split('/')) {
        if (name.isEmpty())
            continue;
        const QByteArray longer = step.isEmpty() ? name : step + '/' + name;
        if (!step.isEmpty() && word.size() + XorrisoQuote(longer).size() > MaxLine) {
            Command(word + XorrisoQuote(step));
            step = name;
        } else {
            step = longer;
        }
    }
    if (!step.isEmpty())
        Command(word + XorrisoQuote(step));
}

void XorrisoScript::FileCommand(const char* command, const QByteArray& diskPath,
                                const QByteArray& imagePath)
{
    const auto [diskFolder, diskName] = SplitPath(diskPath);
    const auto [imageFolder, imageName] = SplitPath(imagePath);
    Enter("-cdx", diskFolder, m_disk);
    Enter("-cd", imageFolder, m_image);
    Command(QByteArray(command) + ' ' + XorrisoQuote(diskName) + ' ' + XorrisoQuote(imageName));
}

void XorrisoScript::Map(const QByteArray& diskPath, const QByteArray& imagePath)
{
    FileCommand("-map", diskPath, imagePath);
}

void XorrisoScript::Compare(const QByteArray& diskPath, const QByteArray& imagePath)
{
    FileCommand("-compare", diskPath, imagePath);
}

void XorrisoScript::CheckMd5(const QList<QByteArray>& imagePaths)
{
    static const QByteArray command = "-check_md5 FAILURE";
    QByteArray line;
    for (const QByteArray& path : imagePaths) {
        const auto [folder, name] = SplitPath(path);
        const QByteArray word = ' ' + XorrisoQuote(name);
        // The open line is closed when the folder changes, because its names are relative to the
        // -cd before it. It is also closed when the next name plus the closing " --" (3 bytes)
        // would pass MaxLine.
        if (!line.isEmpty() && (folder != m_image || line.size() + word.size() + 3 > MaxLine)) {
            Command(line + " --");
            line.clear();
        }
        // Runs after the previous line is written, so a -cd always falls between two -check_md5
        // lines and never inside one.
        Enter("-cd", folder, m_image);
        if (line.isEmpty())
            line = command;
        line += word;
    }
    if (!line.isEmpty())
        Command(line + " --");
}

void XorrisoScript::MakeFolder(const QByteArray& imagePath)
{
    const auto [imageFolder, imageName] = SplitPath(imagePath);
    Enter("-cd", imageFolder, m_image);
    Command("-mkdir " + XorrisoQuote(imageName));
}

} // namespace fardello
