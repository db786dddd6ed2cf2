#include "base/quillfen.h"

#include "base/messages.h"
#include "base/product.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QVariant>

#include <gelf.h>
#include <libelf.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

namespace base {

namespace {

#ifdef Q_OS_WIN
constexpr QChar folderSeparator = u'\\';
bool isSeparator(QChar c) {
    return c == u'\\' || c == u'/' || c == u':';
}
#else
constexpr QChar folderSeparator = u'/';
bool isSeparator(QChar c) {
    return c == u'/';
}
#endif

const QByteArray versionTable = QByteArrayLiteral("StringFileInfo\\040904E4\\");
constexpr char versionSectionName[] = ".version_info";
using product::rootDataPathValue;

// A garbled or truncated file: turned into the version lookup's message.
class BadElf : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The contents of the named section of an ELF image read whole into memory;
// none when the image is not ELF or has no such section. libelf checks every
// offset and size the file gives against the image.
std::optional<QByteArray> elfSection(QByteArray& image, const char* wanted) {
    if (image.size() < SELFMAG || std::memcmp(image.constData(), ELFMAG, SELFMAG) != 0)
        return std::nullopt;
    if (elf_version(EV_CURRENT) == EV_NONE)
        throw BadElf("libelf is out of date");
    // libelf keeps its last error until asked: clear what an earlier file left.
    elf_errno();
    const std::unique_ptr<Elf, decltype(&elf_end)> elf(
        elf_memory(image.data(), std::size_t(image.size())), &elf_end);
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF)
        throw BadElf("not a readable ELF image");
    std::size_t namesIndex = 0;
    if (elf_getshdrstrndx(elf.get(), &namesIndex) != 0)
        throw BadElf(elf_errmsg(-1));
    std::size_t count = 0;
    if (elf_getshdrnum(elf.get(), &count) != 0)
        throw BadElf(elf_errmsg(-1));
    if (namesIndex == SHN_UNDEF)
        return std::nullopt;
    if (namesIndex >= count)
        throw BadElf("section name table out of range");
    for (Elf_Scn* scn = elf_nextscn(elf.get(), nullptr); scn; scn = elf_nextscn(elf.get(), scn)) {
        GElf_Shdr header;
        if (!gelf_getshdr(scn, &header))
            throw BadElf(elf_errmsg(-1));
        const char* name = elf_strptr(elf.get(), namesIndex, header.sh_name);
        if (!name)
            throw BadElf(elf_errmsg(-1));
        if (std::strcmp(name, wanted) != 0)
            continue;
        if (header.sh_type == SHT_NOBITS)
            throw BadElf("section holds no data");
        // The raw bytes as the file holds them: the block is text.
        Elf_Data* data = elf_rawdata(scn, nullptr);
        if (!data)
            throw BadElf(elf_errmsg(-1));
        return QByteArray(static_cast<const char*>(data->d_buf), qsizetype(data->d_size));
    }
    if (elf_errno() != 0)
        throw BadElf(elf_errmsg(-1));
    return std::nullopt;
}

// The block's pairs of sub-block path and value. Empty keys are padding the
// linker may leave between blocks.
QHash<QByteArray, QByteArray> readVersionBlock(const QByteArray& block) {
    QHash<QByteArray, QByteArray> values;
    qsizetype pos = 0;
    const auto next = [&] {
        const qsizetype end = block.indexOf('\0', pos);
        if (end < 0)
            throw BadElf("version block entry unterminated");
        QByteArray text = block.mid(pos, end - pos);
        pos = end + 1;
        return text;
    };
    while (pos < block.size()) {
        const QByteArray key = next();
        if (key.isEmpty())
            continue;
        values.insert(key, next());
    }
    return values;
}

void takeValue(const QHash<QByteArray, QByteArray>& values, const char* name, QString& output) {
    const auto found = values.constFind(versionTable + name);
    if (found != values.cend())
        output = QString::fromUtf8(*found);
}

} // namespace

namespace Quillfen {

QString GetFileFolder(const QString& fileName) {
    for (qsizetype i = fileName.size(); i > 0; --i) {
        if (isSeparator(fileName[i - 1]))
            return fileName.left(i);
    }
    return QString();
}

QString GetAppFolder() {
    return GetFileFolder(QCoreApplication::applicationFilePath());
}

QString NormalizeFolder(const QString& folder) {
    if (folder.isEmpty())
        return folder;
    QString normal = folder;
    if (!isSeparator(normal.back()))
        normal += folderSeparator;
#ifdef Q_OS_WIN
    for (QChar& c : normal) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    }
#endif
    return normal;
}

void GetVersionInfo(const QString& fileName, QString& fileVersion, QString& productVersion,
                    Messages& messages) {
    if (!QFileInfo(fileName).isFile()) {
        messages.showMessage(QStringLiteral("Unable to find ") + fileName);
        return;
    }
    try {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot open the file");
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw std::runtime_error("cannot read the file");
        const std::optional<QByteArray> block = elfSection(bytes, versionSectionName);
        if (!block) {
            fileVersion.clear();
            productVersion.clear();
            return;
        }
        const QHash<QByteArray, QByteArray> values = readVersionBlock(*block);
        takeValue(values, "FileVersion", fileVersion);
        takeValue(values, "ProductVersion", productVersion);
    } catch (const std::exception&) {
        messages.showMessage(QStringLiteral("Error, attempting to get file version."));
    }
}

QString GetFileVersion(const QString& fileName, Messages& messages) {
    QString fileVersion;
    QString productVersion;
    GetVersionInfo(fileName, fileVersion, productVersion, messages);
    return fileVersion;
}

QString GetAppVersion(const QString& fileName, Messages& messages) {
    return GetFileVersion(fileName.isEmpty() ? QCoreApplication::applicationFilePath() : fileName,
                          messages);
}

QString GetRootDataPath() {
#ifdef Q_OS_WIN
    // The key given whole, so QSettings reads this key and no other.
    QSettings settings(QStringLiteral("HKEY_CURRENT_USER\\Software\\") +
                           product::registryOrganization,
                       QSettings::NativeFormat);
#else
    // $XDG_CONFIG_HOME/Medisoft.conf: the current user's entry only, never
    // the system-wide files QSettings would otherwise fall back to.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                       product::registryOrganization);
    settings.setFallbacksEnabled(false);
#endif
    if (!settings.contains(rootDataPathValue))
        return QString();
    // QSettings turns "@ByteArray(...)", "@Variant(...)" and comma lists into
    // other types, and an unreadable "@Variant" into an invalid value.
    const QVariant value = settings.value(rootDataPathValue);
    if (value.typeId() != QMetaType::QString)
        throw std::runtime_error(
            QStringLiteral("Invalid data type for '%1'").arg(rootDataPathValue).toStdString());
    return zeroTerminated(value.toString());
}

QString zeroTerminated(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

QString fixedWidthText(const QString& text) {
    QString value = zeroTerminated(text);
    qsizetype end = value.size();
    while (end > 0 && value.at(end - 1) == u' ')
        --end;
    value.truncate(end);
    return value;
}

} // namespace Quillfen

} // namespace base
