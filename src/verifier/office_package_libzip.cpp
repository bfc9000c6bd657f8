// The pictures of an Office file with libzip (Linux).
#include <zip.h>

#include <cstring>
#include <memory>

#include "verifier/office_package.h"

namespace sigverify {

namespace {

// Deleters for unique_ptr: zip_discard closes the archive without writing anything back, and
// zip_fclose closes one opened part.
struct ArchiveClose {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};


}  // namespace

// Opens the file's bytes as an archive in memory, walks its entries by index and keeps each PNG
// part, checking the part count first and each picture's size before and while reading it.
bool ReadPackagePictures(ByteView file, std::vector<PackagePicture>& pictures, std::string& error) {
    zip_error_t zerr;
    zip_error_init(&zerr);
    // The last argument 0 tells libzip not to free the buffer, so file must stay alive until the
    // archive is discarded.
    zip_source_t* source = zip_source_buffer_create(file.data, file.size, 0, &zerr);
    if (!source) {
        error = std::string("the zip container cannot be read: ") + zip_error_strerror(&zerr);
        zip_error_fini(&zerr);
        return false;
    }
    // Once the open succeeds the archive owns the source and frees it on discard; only when the
    // open fails is the source freed here.
    std::unique_ptr<zip_t, ArchiveClose> archive(
        zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
    if (!archive) {
        error = std::string("the zip container is damaged: ") + zip_error_strerror(&zerr);
        zip_error_fini(&zerr);
        zip_source_free(source);
        return false;
    }
    zip_error_fini(&zerr);
    // A negative count means libzip could not report one; it is refused along with counts above
    // kPackagePartsMax.
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || size_t(count) > kPackagePartsMax) {
        error = "the zip container holds too many parts";
        return false;
    }
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // The name is required because the PNG test below reads it.
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            error = "a part of the zip container cannot be read";
            return false;
        }
        if (!IsPngPart(st.name, std::strlen(st.name))) continue;
        // The directory's size, when it is present, refuses an oversized picture before any of it
        // is inflated.
        if ((st.valid & ZIP_STAT_SIZE) && st.size > kPackagePictureMax) {
            error = std::string("the picture ") + st.name + " is too large";
            return false;
        }
        std::unique_ptr<zip_file_t, FileClose> part(zip_fopen_index(archive.get(), zip_uint64_t(i), 0));
        if (!part) {
            error = std::string("the picture ") + st.name + " cannot be read: " +
                    zip_strerror(archive.get());
            return false;
        }
        PackagePicture picture;
        picture.name = st.name;
        // Read to the end whatever the directory says, but never past the limit.
        uint8_t buffer[64 * 1024];
        for (;;) {
            const zip_int64_t n = zip_fread(part.get(), buffer, sizeof buffer);
            if (n < 0) {
                error = "the picture " + picture.name + " is damaged in the container: " +
                        zip_file_strerror(part.get());
                return false;
            }
            if (n == 0) break;
            // n is at most 64 KiB and the stored size never exceeds the limit, so this sum cannot
            // wrap.
            if (picture.bytes.size() + size_t(n) > kPackagePictureMax) {
                error = "the picture " + picture.name + " is too large";
                return false;
            }
            picture.bytes.insert(picture.bytes.end(), buffer, buffer + n);
        }
        pictures.push_back(std::move(picture));
    }
    return true;
}

}  // namespace sigverify
