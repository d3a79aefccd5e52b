// HarfBuzz's subsetter, loaded on first use.  Debian ships the library
// without its headers unless the development package is installed, so the
// few functions used here are declared below with HarfBuzz's own names and
// types (opaque handles, 32-bit code points); their C interface has been
// stable since the subsetter's first releases.
#include "platform/font_subset.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

#include "platform/environment.h"

extern "C" {
struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;
struct hb_set_t;
struct hb_subset_input_t;
hb_blob_t* hb_blob_create_from_file_or_fail(const char* file_name);
void hb_blob_destroy(hb_blob_t* blob);
const char* hb_blob_get_data(hb_blob_t* blob, unsigned int* length);
hb_face_t* hb_face_create(hb_blob_t* blob, unsigned int index);
void hb_face_destroy(hb_face_t* face);
unsigned int hb_face_get_glyph_count(const hb_face_t* face);
hb_blob_t* hb_face_reference_blob(hb_face_t* face);
hb_font_t* hb_font_create(hb_face_t* face);
void hb_font_destroy(hb_font_t* font);
int hb_font_get_nominal_glyph(hb_font_t* font, std::uint32_t unicode, std::uint32_t* glyph);
void hb_set_add(hb_set_t* set, std::uint32_t codepoint);
hb_subset_input_t* hb_subset_input_create_or_fail();
void hb_subset_input_destroy(hb_subset_input_t* input);
hb_set_t* hb_subset_input_unicode_set(hb_subset_input_t* input);
void hb_subset_input_set_flags(hb_subset_input_t* input, unsigned int flags);
hb_face_t* hb_subset_or_fail(hb_face_t* source, const hb_subset_input_t* input);
}

namespace tavimor::platform {

namespace {

// HarfBuzz's subset flags: drop hinting (a PDF viewer renders without it),
// keep the outline of .notdef (the honest box for a character the font
// does not have).
constexpr unsigned int no_hinting = 0x1, notdef_outline = 0x40;

struct HarfBuzz {
    decltype(&hb_blob_create_from_file_or_fail) blob_from_file;
    decltype(&hb_blob_destroy) blob_destroy;
    decltype(&hb_blob_get_data) blob_data;
    decltype(&hb_face_create) face_create;
    decltype(&hb_face_destroy) face_destroy;
    decltype(&hb_face_get_glyph_count) glyph_count;
    decltype(&hb_face_reference_blob) face_blob;
    decltype(&hb_font_create) font_create;
    decltype(&hb_font_destroy) font_destroy;
    decltype(&hb_font_get_nominal_glyph) nominal_glyph;
    decltype(&hb_set_add) set_add;
    decltype(&hb_subset_input_create_or_fail) input_create;
    decltype(&hb_subset_input_destroy) input_destroy;
    decltype(&hb_subset_input_unicode_set) input_unicodes;
    decltype(&hb_subset_input_set_flags) input_flags;
    decltype(&hb_subset_or_fail) subset;
};

HarfBuzz api;  // zero-initialised: nothing runs when the library is loaded
bool loaded = false;

constexpr const char* default_library = "libharfbuzz-subset.so.0";

template <class F>
bool resolve(void* handle, const char* name, F& to) {
    to = reinterpret_cast<F>(dlsym(handle, name));
    return to != nullptr;
}

// A failed load is tried again with the next document: the cost is one
// failed dlopen, and a library installed meanwhile is found.
bool load(std::string& error) {
    if (loaded) return true;
    const std::string file = environment("TAVIMOR_FONT_SUBSET_LIBRARY").value_or(default_library);
    void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    HarfBuzz a{};
    // The hb_blob, hb_face and hb_set functions come from libharfbuzz.so.0,
    // found through the subset library's own dependency.
    loaded = handle != nullptr && resolve(handle, "hb_blob_create_from_file_or_fail", a.blob_from_file) &&
             resolve(handle, "hb_blob_destroy", a.blob_destroy) && resolve(handle, "hb_blob_get_data", a.blob_data) &&
             resolve(handle, "hb_face_create", a.face_create) && resolve(handle, "hb_face_destroy", a.face_destroy) &&
             resolve(handle, "hb_face_get_glyph_count", a.glyph_count) &&
             resolve(handle, "hb_face_reference_blob", a.face_blob) && resolve(handle, "hb_font_create", a.font_create) &&
             resolve(handle, "hb_font_destroy", a.font_destroy) &&
             resolve(handle, "hb_font_get_nominal_glyph", a.nominal_glyph) && resolve(handle, "hb_set_add", a.set_add) &&
             resolve(handle, "hb_subset_input_create_or_fail", a.input_create) &&
             resolve(handle, "hb_subset_input_destroy", a.input_destroy) &&
             resolve(handle, "hb_subset_input_unicode_set", a.input_unicodes) &&
             resolve(handle, "hb_subset_input_set_flags", a.input_flags) &&
             resolve(handle, "hb_subset_or_fail", a.subset);
    if (!loaded) {
        if (handle != nullptr) dlclose(handle);
        error = file == default_library
                    ? "characters beyond the standard fonts need libharfbuzz-subset.so.0 (Debian package "
                      "libharfbuzz-subset0), which cannot be loaded"
                    : "characters beyond the standard fonts need " + file + ", which cannot be loaded";
        return false;
    }
    api = a;
    return true;
}

}  // namespace

class FontFace {
public:
    explicit FontFace(hb_face_t* face) : face_(face), font_(api.font_create(face)) {}
    ~FontFace() {
        api.font_destroy(font_);
        api.face_destroy(face_);
    }
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;
    hb_face_t* face() const { return face_; }
    hb_font_t* font() const { return font_; }

private:
    hb_face_t* face_;
    hb_font_t* font_;  // only for its character map
};

void FontFaceDeleter::operator()(FontFace* face) const { delete face; }

FontFacePtr font_open(const std::string& path, std::string& error) {
    if (!load(error)) return nullptr;
    hb_blob_t* blob = api.blob_from_file(path.c_str());
    if (blob == nullptr) {
        error = "the font " + path + " cannot be read";
        return nullptr;
    }
    hb_face_t* face = api.face_create(blob, 0);
    api.blob_destroy(blob);  // the face holds its own reference
    if (api.glyph_count(face) == 0) {
        api.face_destroy(face);
        error = "the font " + path + " holds no glyphs";
        return nullptr;
    }
    return FontFacePtr(new FontFace(face));
}

bool font_has(const FontFace& face, char32_t cp) {
    std::uint32_t glyph = 0;
    return api.nominal_glyph(face.font(), static_cast<std::uint32_t>(cp), &glyph) != 0 && glyph != 0;
}

std::string font_subset(const FontFace& face, const std::vector<char32_t>& characters) {
    hb_subset_input_t* input = api.input_create();
    if (input == nullptr) return {};
    hb_set_t* unicodes = api.input_unicodes(input);
    for (const char32_t c : characters) api.set_add(unicodes, static_cast<std::uint32_t>(c));
    api.input_flags(input, no_hinting | notdef_outline);
    hb_face_t* subset = api.subset(face.face(), input);
    api.input_destroy(input);
    if (subset == nullptr) return {};
    hb_blob_t* blob = api.face_blob(subset);
    unsigned int length = 0;
    const char* data = api.blob_data(blob, &length);
    std::string out = data != nullptr ? std::string(data, length) : std::string();
    api.blob_destroy(blob);
    api.face_destroy(subset);
    return out;
}

void font_warning(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace tavimor::platform
