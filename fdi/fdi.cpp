#include "fdi/fdi.h"

#include <optional>

#include "platform/templates.h"

namespace zx::fdi {

using platform::File;

HeaderCheck check_header(ByteSpan first_bytes) {
  if (first_bytes.size() < kHeaderSize) return HeaderCheck::too_short;
  if (first_bytes[kSignatureOffset] != 'F' || first_bytes[kSignatureOffset + 1] != 'D' ||
      first_bytes[kSignatureOffset + 2] != 'I')
    return HeaderCheck::bad_signature;
  if (get_le16(first_bytes, kCylindersOffset) != kCylinders) return HeaderCheck::bad_cylinders;
  if (get_le16(first_bytes, kHeadsOffset) != kHeads) return HeaderCheck::bad_heads;
  if (get_le16(first_bytes, kDataOffsetOffset) != kImageBase) return HeaderCheck::bad_data_offset;
  return HeaderCheck::accepted;
}

ImageStatus merge_file(File& template_file, File& image) {
  auto image_error = [](const platform::IoError& io) { return fail(ImageError{ImageError::File::image, io}); };
  auto template_error = [](const platform::IoError& io) {
    return fail(ImageError{ImageError::File::template_file, io});
  };
  if (auto at = template_file.seek(0); !at) return template_error(at.error());
  if (auto at = image.seek(0); !at) return image_error(at.error());
  ByteVector block(1 << 16);
  for (;;) {
    auto got = template_file.read_some(block);
    if (!got) return template_error(got.error());
    if (*got == 0) return {};
    if (auto put = image.write_all(ByteSpan(block).first(*got)); !put) return image_error(put.error());
  }
}

namespace {

// A new image being built: removed again unless it is finished, so that a failed run
// leaves no broken image that a later run would take for a finished one.
class NewImage {
 public:
  NewImage(File file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}
  ~NewImage() {
    if (file_.is_open()) {
      (void)file_.close();
      (void)platform::remove_file(path_);
    }
  }
  File& file() { return file_; }
  File finish() { return std::move(file_); }

 private:
  File file_;
  std::string path_;
};

}  // namespace

Result<OpenedImage, OpenImageFailure> open_or_create_image(const std::string& path, const std::string& template_name) {
  using Kind = OpenImageFailure::Kind;
  if (auto existing = File::open_read_write(path)) return OpenedImage{std::move(*existing), false};

  // The template is found before anything is created.
  std::optional<std::string> template_path = platform::find_template(template_name);
  if (!template_path) return fail(OpenImageFailure{Kind::template_missing, {}});
  auto template_file = File::open_read(*template_path);
  if (!template_file) return fail(OpenImageFailure{Kind::template_missing, {}});

  // Only a name that is free becomes a new image: an existing file that could not be
  // opened for reading and writing is left as it is.
  auto created = File::create_new_read_write(path);
  if (!created) return fail(OpenImageFailure{Kind::create_failed, {}});
  NewImage image(std::move(*created), path);
  auto image_failure = [](const platform::IoError& io) {
    return fail(OpenImageFailure{Kind::transfer, ImageError{ImageError::File::image, io}});
  };
  if (auto sized = image.file().set_size(kImageSize); !sized) return image_failure(sized.error());
  if (auto merged = merge_file(*template_file, image.file()); !merged)
    return fail(OpenImageFailure{Kind::transfer, merged.error()});
  // The volume's first track is written after the template, so a template longer than the
  // header area cannot leave anything in the catalogue or the system sector.
  trdos::Volume volume(image.file(), kImageBase);
  if (auto formatted = volume.format(trdos::SysInfoForm::full); !formatted) return image_failure(formatted.error());
  return OpenedImage{image.finish(), true};
}

trdos::FileName import_name(std::string_view dos_name, Byte pad) {
  std::string lower(dos_name.substr(0, trdos::kNameSize));
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return trdos::make_name(lower, pad);
}

Result<trdos::AddedFile, trdos::AddFailure> from_msd(File& image, std::string_view dos_name, Byte pad, ByteSpan data) {
  // The stored length is 16 bits and the sector count 8 bits: a longer file cannot be an
  // entry at all, and is refused rather than stored with a count smaller than its data.
  if (data.size() > trdos::kMaxFileLength) return fail(trdos::AddFailure{trdos::AddError::too_long, {}});
  trdos::FileId id;
  id.fname = import_name(dos_name, pad);
  id.type = trdos::kTypeCode;
  id.start = 0;
  id.length = static_cast<std::uint16_t>(data.size());
  trdos::Volume volume(image, kImageBase);
  trdos::AddOptions options;
  options.form = trdos::SysInfoForm::full;
  options.replace_same_name = true;
  return volume.add_file(id, data, options);
}

}  // namespace zx::fdi
