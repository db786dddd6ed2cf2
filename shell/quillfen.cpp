/*
 * Helpers for folder names, for the version stored in a program file and for the configured data
 * folder. The version lookup reads an ELF file into memory, finds its version section by name,
 * splits that into key and value pairs and picks two of them. Parsing faults travel as BadElf up
 * to GetVersionInfo, which shows a message instead of letting them out. GetRootDataPath does throw
 * to its caller when the stored setting is not a string.
 */
#include "quillfen.h"

#include "messages.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QVariant>

#include <elf.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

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

// Goes before the name of a value to form its full key, as in StringFileInfo\040904E4\FileVersion.
const QByteArray versionTable = QByteArrayLiteral("StringFileInfo\\040904E4\\");
constexpr char versionSectionName[] = ".version_info";
const QString rootDataPathValue = QStringLiteral("Root Data Path");

// A garbled or truncated file: turned into the version lookup's message.
class BadElf : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A number's place in bytes. The offset counts from the start of the file or of a section header,
// depending on who uses it.
struct Field {
    quint64 offset;
    int width;
};

// Where the fields the lookup needs sit in one ELF class's headers.
struct ElfLayout {
    // These four are offsets in the file header; the five on the next line are offsets within one
    // section header, to which sectionField() adds the entry's position.
    Field shoff, shentsize, shnum, shstrndx;
    Field name, type, offset, size, link;
    quint64 sectionHeaderSize;
};

// Takes offsets and widths from the system's own structures, so one reader serves both classes:
// e_shoff is 4 bytes at offset 32 in the 32-bit header and 8 bytes at 40 in the 64-bit one.
template <typename Ehdr, typename Shdr> constexpr ElfLayout layoutOf() {
    return {{offsetof(Ehdr, e_shoff), sizeof(Ehdr::e_shoff)},
            {offsetof(Ehdr, e_shentsize), sizeof(Ehdr::e_shentsize)},
            {offsetof(Ehdr, e_shnum), sizeof(Ehdr::e_shnum)},
            {offsetof(Ehdr, e_shstrndx), sizeof(Ehdr::e_shstrndx)},
            {offsetof(Shdr, sh_name), sizeof(Shdr::sh_name)},
            {offsetof(Shdr, sh_type), sizeof(Shdr::sh_type)},
            {offsetof(Shdr, sh_offset), sizeof(Shdr::sh_offset)},
            {offsetof(Shdr, sh_size), sizeof(Shdr::sh_size)},
            {offsetof(Shdr, sh_link), sizeof(Shdr::sh_link)},
            sizeof(Shdr)};
}

constexpr ElfLayout elf32 = layoutOf<Elf32_Ehdr, Elf32_Shdr>();
constexpr ElfLayout elf64 = layoutOf<Elf64_Ehdr, Elf64_Shdr>();

// An ELF file read whole into memory. Every offset and size comes from the
// file itself, so every read is checked against its end.
class ElfImage {
public:
    // The order matters: layout and bigEndian must be set before readSectionTable() reads wider
    // numbers. The class and byte order are single bytes, which read the same in either order.
    explicit ElfImage(QByteArray contents) : bytes(std::move(contents)) {
        switch (number({EI_CLASS, 1})) {
        case ELFCLASS32:
            layout = &elf32;
            break;
        case ELFCLASS64:
            layout = &elf64;
            break;
        default:
            throw BadElf("unknown ELF class");
        }
        switch (number({EI_DATA, 1})) {
        case ELFDATA2LSB:
            bigEndian = false;
            break;
        case ELFDATA2MSB:
            bigEndian = true;
            break;
        default:
            throw BadElf("unknown ELF byte order");
        }
        readSectionTable();
    }

    static bool hasElfMagic(const QByteArray& bytes) {
        return bytes.size() >= SELFMAG && std::memcmp(bytes.constData(), ELFMAG, SELFMAG) == 0;
    }

    // The contents of the named section; none when the file has no such
    // section or no section names at all.
    std::optional<QByteArray> section(const char* wanted) const {
        // Also the case when the file has no section table, since namesIndex then keeps its
        // initial value.
        if (namesIndex == SHN_UNDEF)
            return std::nullopt;
        const QByteArray names = sectionContents(namesIndex);
        for (quint64 index = 0; index < count; ++index) {
            if (nameAt(names, sectionField(index, layout->name)) != wanted)
                continue;
            // Such a section takes no room in the file, so its offset and size would point at
            // bytes that belong to something else.
            if (sectionField(index, layout->type) == SHT_NOBITS)
                throw BadElf("section holds no data");
            return sectionContents(index);
        }
        return std::nullopt;
    }

private:
    void readSectionTable() {
        sectionTable = number(layout->shoff);
        if (sectionTable == 0)
            return;
        entrySize = number(layout->shentsize);
        // The lower bound on entrySize keeps each field inside its own entry and the division
        // below away from zero. Larger entries are accepted and stepped over by their stated size.
        if (sectionTable > size() || entrySize < layout->sectionHeaderSize)
            throw BadElf("section table out of range");
        count = number(layout->shnum);
        namesIndex = number(layout->shstrndx);
        // Counts and indexes too large for the ELF header live in section 0.
        if (count == 0)
            count = sectionField(0, layout->size);
        if (namesIndex == SHN_XINDEX)
            namesIndex = sectionField(0, layout->link);
        // Dividing avoids a product that could overflow. In a file of 1000 bytes with the table at
        // 800 and entries of 64, 200 / 64 leaves room for 3, so a count of 4 is refused.
        if (count > (size() - sectionTable) / entrySize)
            throw BadElf("section table out of range");
        if (namesIndex != SHN_UNDEF && namesIndex >= count)
            throw BadElf("section name table out of range");
    }

    quint64 size() const { return quint64(bytes.size()); }

    // The first test keeps the subtraction from wrapping, whereas offset + length could wrap for
    // huge values and pass. An empty range at the very end is allowed.
    void checkRange(quint64 offset, quint64 length) const {
        if (offset > size() || length > size() - offset)
            throw BadElf("read past the end of the file");
    }

    quint64 number(Field field) const {
        checkRange(field.offset, quint64(field.width));
        quint64 value = 0;
        for (int i = 0; i < field.width; ++i) {
            // Takes the most significant byte first. The little-endian bytes 34 12 (hex) are read
            // at index 1, then 0, giving 0x12 and then 0x1234.
            const int at = bigEndian ? i : field.width - 1 - i;
            value = (value << 8) | quint8(bytes[qsizetype(field.offset) + at]);
        }
        return value;
    }

    // Only called with the table's start within the file and the index
    // below its entry count, so the offset cannot overflow.
    quint64 sectionField(quint64 index, Field field) const {
        return number({sectionTable + index * entrySize + field.offset, field.width});
    }

    QByteArray sectionContents(quint64 index) const {
        const quint64 offset = sectionField(index, layout->offset);
        const quint64 length = sectionField(index, layout->size);
        checkRange(offset, length);
        return bytes.mid(qsizetype(offset), qsizetype(length));
    }

    // The names lie one after another, each ended by a zero byte; offset is where the wanted one
    // starts.
    static QByteArray nameAt(const QByteArray& names, quint64 offset) {
        if (offset >= quint64(names.size()))
            throw BadElf("section name out of range");
        const qsizetype end = names.indexOf('\0', qsizetype(offset));
        if (end < 0)
            throw BadElf("section name unterminated");
        return names.mid(qsizetype(offset), end - qsizetype(offset));
    }

    const QByteArray bytes;
    const ElfLayout* layout = nullptr;
    bool bigEndian = false;
    quint64 sectionTable = 0;
    quint64 entrySize = 0;
    quint64 count = 0;
    quint64 namesIndex = SHN_UNDEF;
};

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

// Leaves output as it was when the key is missing, so the caller decides what that means.
void takeValue(const QHash<QByteArray, QByteArray>& values, const char* name, QString& output) {
    const auto found = values.constFind(versionTable + name);
    if (found != values.cend())
        output = QString::fromUtf8(*found);
}

} // namespace

namespace Quillfen {

// The separator stays on the result: "/opt/app/tool" gives "/opt/app/". A name without one gives a
// null string.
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
    // Adding a separator to an empty name would turn it into the root folder.
    if (folder.isEmpty())
        return folder;
    QString normal = folder;
    if (!isSeparator(normal.back()))
        normal += folderSeparator;
#ifdef Q_OS_WIN
    // Only the letters a to z are raised; accented letters stay as they are.
    for (QChar& c : normal) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    }
#endif
    return normal;
}

// Reports failures by message and never touches the outputs in that case, because the whole block
// is parsed before the first value is taken. A file that is not ELF, or has no version section, is
// no failure: both outputs are cleared silently.
void GetVersionInfo(const QString& fileName, QString& fileVersion, QString& productVersion) {
    if (!QFileInfo(fileName).isFile()) {
        appMessages().showMessage(QStringLiteral("Unable to find ") + fileName);
        return;
    }
    try {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot open the file");
        const QByteArray bytes = file.readAll();
        // readAll() returns what it got before an error, so a short read shows only here.
        if (file.error() != QFileDevice::NoError)
            throw std::runtime_error("cannot read the file");
        std::optional<QByteArray> block;
        if (ElfImage::hasElfMagic(bytes))
            block = ElfImage(bytes).section(versionSectionName);
        if (!block) {
            fileVersion.clear();
            productVersion.clear();
            return;
        }
        const QHash<QByteArray, QByteArray> values = readVersionBlock(*block);
        takeValue(values, "FileVersion", fileVersion);
        takeValue(values, "ProductVersion", productVersion);
    } catch (const std::exception&) {
        appMessages().showMessage(QStringLiteral("Error, attempting to get file version."));
    }
}

QString GetFileVersion(const QString& fileName) {
    QString fileVersion;
    QString productVersion;
    GetVersionInfo(fileName, fileVersion, productVersion);
    return fileVersion;
}

// An empty name stands for the running program.
QString GetAppVersion(const QString& fileName) {
    return GetFileVersion(fileName.isEmpty() ? QCoreApplication::applicationFilePath() : fileName);
}

// A null string means that no folder is recorded.
QString GetRootDataPath() {
#ifdef Q_OS_WIN
    // The key given whole, so QSettings reads this key and no other.
    QSettings settings(QStringLiteral("HKEY_CURRENT_USER\\Software\\Medisoft"),
                       QSettings::NativeFormat);
#else
    // $XDG_CONFIG_HOME/Medisoft.conf: the current user's entry only, never
    // the system-wide files QSettings would otherwise fall back to.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Medisoft"));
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
    QString text = value.toString();
    // The text counts only up to its first zero character: "/data", a zero and "x" give "/data".
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

} // namespace Quillfen
