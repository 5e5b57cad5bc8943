/*
 * Builds an ELF header, a three-entry section table and two data blocks in one byte array, writing
 * every multi-byte field through Put so the chosen byte order applies throughout. HeaderField and
 * SectionFieldOffset give the file position of a named field for the chosen class, and SetHeader
 * and SetSection overwrite one such field after Build, for tests that corrupt a single value.
 */
#pragma once

// Small ELF files built in memory for the version-block readers: a null section, one named
// section with the given bytes and the section-name table, in either class and byte order.
// Field offsets are exposed so a test can damage exactly one of them.

#include <QByteArray>
#include <QtGlobal>

struct ElfImage {
    bool is64 = true;
    bool bigEndian = false;
    QByteArray bytes;
    qint64 tableOffset = 0; // e_shoff

    enum SectionField { Name, Type, Offset, Size, Link };

    static ElfImage Build(bool is64, bool bigEndian, const QByteArray& sectionName,
                          const QByteArray& content, quint32 sectionType = 1 /* PROGBITS */)
    {
        ElfImage e;
        e.is64 = is64;
        e.bigEndian = bigEndian;
        const int headerSize = is64 ? 64 : 52;
        // The name table starts with an empty name at index 0, so the section's name sits at index
        // 1 and .shstrtab follows right after it.
        const QByteArray names = QByteArray("\0", 1) + sectionName + '\0' + ".shstrtab" + '\0';
        const qint64 namesOffset = headerSize;
        const qint64 contentOffset = namesOffset + names.size();
        // Rounds the section table up to a multiple of 8. For a 64-bit image with a 2-byte name
        // and 5 content bytes: names take 14 bytes, content starts at 78, 83 rounds up to 88, and
        // the array is 88 + 3 * 64 = 280 bytes.
        e.tableOffset = (contentOffset + content.size() + 7) & ~qint64(7);
        // Zero-filled, so section 0 stays the null entry and any field not set is zero.
        e.bytes = QByteArray(e.tableOffset + 3 * e.EntrySize(), '\0');
        e.bytes.replace(0, 4,
                        "\x7f"
                        "ELF");
        // Identification bytes: class (1 for 32-bit, 2 for 64-bit), data encoding (1
        // little-endian, 2 big-endian) and version 1.
        e.bytes[4] = char(is64 ? 2 : 1);
        e.bytes[5] = char(bigEndian ? 2 : 1);
        e.bytes[6] = 1;
        e.Put(16, 2, 2); // executable
        // e_version, a 4-byte field, is 1.
        e.Put(20, 1, 4);
        e.Put(e.HeaderField(ShOff), quint64(e.tableOffset), is64 ? 8 : 4);
        e.Put(e.HeaderField(ShEntSize), quint64(e.EntrySize()), 2);
        e.Put(e.HeaderField(ShNum), 3, 2);
        e.Put(e.HeaderField(ShStrNdx), 2, 2);
        e.bytes.replace(namesOffset, names.size(), names);
        e.bytes.replace(contentOffset, content.size(), content);
        e.SetSection(1, Name, 1);
        e.SetSection(1, Type, sectionType);
        e.SetSection(1, Offset, quint64(contentOffset));
        e.SetSection(1, Size, quint64(content.size()));
        // Index of .shstrtab inside names: the leading NUL, the section name and its NUL come
        // before it.
        e.SetSection(2, Name, quint64(1 + sectionName.size() + 1));
        e.SetSection(2, Type, 3); // STRTAB
        e.SetSection(2, Offset, quint64(namesOffset));
        e.SetSection(2, Size, quint64(names.size()));
        return e;
    }

    enum HeaderFieldId { ShOff, ShEntSize, ShNum, ShStrNdx };
    qint64 HeaderField(HeaderFieldId id) const
    {
        switch (id) {
        case ShOff:
            return is64 ? 40 : 32;
        case ShEntSize:
            return is64 ? 58 : 46;
        case ShNum:
            return is64 ? 60 : 48;
        case ShStrNdx:
            return is64 ? 62 : 50;
        }
        // Reached only for a value outside the enum.
        return 0;
    }
    int HeaderFieldWidth(HeaderFieldId id) const { return id == ShOff ? (is64 ? 8 : 4) : 2; }
    int EntrySize() const { return is64 ? 64 : 40; }

    qint64 SectionFieldOffset(int index, SectionField f) const
    {
        // Indexed in SectionField order: sh_name, sh_type, sh_offset, sh_size and sh_link.
        static const int offsets64[] = {0, 4, 24, 32, 40};
        static const int offsets32[] = {0, 4, 16, 20, 24};
        return tableOffset + qint64(index) * EntrySize() + (is64 ? offsets64[f] : offsets32[f]);
    }
    int SectionFieldWidth(SectionField f) const
    {
        // Only sh_offset and sh_size widen to 8 bytes in 64-bit files; the other fields stay 4
        // bytes.
        return (f == Offset || f == Size) && is64 ? 8 : 4;
    }
    void SetSection(int index, SectionField f, quint64 value)
    {
        Put(SectionFieldOffset(index, f), value, SectionFieldWidth(f));
    }
    void SetHeader(HeaderFieldId id, quint64 value)
    {
        Put(HeaderField(id), value, HeaderFieldWidth(id));
    }

    // Writes the low width bytes of value: little-endian byte i takes bits 8i upward, big-endian
    // reverses the order, so 0x0102 in two bytes becomes 02 01 or 01 02. The offset must lie
    // inside bytes.
    void Put(qint64 offset, quint64 value, int width)
    {
        for (int i = 0; i < width; ++i) {
            const int shift = 8 * (bigEndian ? width - 1 - i : i);
            bytes[offset + i] = char((value >> shift) & 0xFF);
        }
    }
};
