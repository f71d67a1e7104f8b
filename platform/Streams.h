// Byte streams with a position: files on disk and blocks of memory. Readers
// of outside bytes that need every byte they ask for use ReadBuffer, which
// raises EReadError on a short read; Read returns what was there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to count bytes; returns how many were read.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Writes count bytes; returns how many were written.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Moves the position; a result below 0 is refused with EStreamError.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size() = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

    // All or nothing: a short read or write raises EReadError / EStreamError.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from source's position (all of source when 0).
    int64_t CopyFrom(TStream& source, int64_t count);
};

enum class TFileMode { fmOpenRead, fmOpenReadWrite, fmCreate, fmCreateExclusive };

class TFileStream : public TStream {
public:
    // fmCreate replaces an existing file; fmCreateExclusive refuses to.
    // Failure raises EFileError naming the path.
    TFileStream(const std::string& fileName, TFileMode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;

    const std::string& FileName() const { return Name; }

protected:
    // Adopts an open descriptor (for streams that create their file in a
    // special way); the stream closes it.
    TFileStream(const std::string& fileName, int fd) : Name(fileName), Fd(fd) {}

    std::string Name;
    int Fd = -1;  // -1 once closed: reads and writes then do nothing
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : Data(std::move(bytes)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(Data.size()); }

    void Clear() { Data.clear(); Pos = 0; }
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);

    std::vector<uint8_t>& Bytes() { return Data; }
    const std::vector<uint8_t>& Bytes() const { return Data; }

private:
    std::vector<uint8_t> Data;
    int64_t Pos = 0;
};
