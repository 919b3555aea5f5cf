// What the Generate button does, apart from the window: open the chosen file, read the fields,
// call the generation driver (which reads the file as it goes) and say how it went in the
// status line. The first steps need the window (the chooser, the fields); the driver's run
// does not, and the desktop program gives it a thread of its own (worker.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/writer/generation.h"
#include "core/output.h"
#include "shell/reasons.h"
#include "shell/worker.h"

namespace kt {

// Walks the text from a value of 0: a digit d makes it value x 10 + d (wrapping 32-bit
// arithmetic), a comma or a full stop ends the walk, anything else is skipped.
std::int32_t parse_digits(std::string_view text);

// A number field's value: 0 when it is empty, else parse_digits of its whole text.
std::int32_t read_number_field(std::string_view text);

// The limits a generation runs with, from the fields: each field's value when it is above its
// lower bound (as an unsigned 32-bit value), else the default.
PictureLimits read_limits(std::string_view width, std::string_view height, std::string_view stub_min);

// The main dialog's fields as Generate reads them: the numbers as typed (UTF-8), the
// password as the bytes of its key.
struct GenerateFields {
    std::string width;
    std::string height;
    std::string stub_min;
    std::string password;
    bool force = false;
    // The program was started with --seal: the password seals the pictures rather than
    // enciphering them, and Generate asks for one.
    bool seal = false;
};

// The window's side of Generate.
class GenerateHost {
  public:
    virtual ~GenerateHost() = default;
    // The open-file chooser, started from `start`; the chosen path or nothing.
    virtual std::optional<std::string> ask_open_file(const std::string& start) = 0;
    // Shows a path in the file field.
    virtual void show_file(const std::string& path) = 0;
    // Writes the status line.
    virtual void set_status(const std::string& text) = 0;
};

// The status texts, in UTF-8.
inline constexpr const char* STATUS_NO_FILE = "Sélectionnez d'abord un fichier !";
inline constexpr const char* STATUS_CANNOT_OPEN = "Impossible d'ouvrir le fichier !";
inline constexpr const char* STATUS_CANNOT_READ = "Echec : Impossible de lire tout le fichier !";
inline constexpr const char* STATUS_NAME_TOO_LONG = "Echec : Le nom du fichier est trop long";
inline constexpr const char* STATUS_UNSAFE_NAME = "Echec : Le nom du fichier contient des caractères de contrôle";
inline constexpr const char* STATUS_PASSWORD = "Récuperation du mot de passe...";
inline constexpr const char* STATUS_SEAL_NEEDS_PASSWORD = "Echec : Il faut un mot de passe pour sceller les images !";
inline constexpr const char* STATUS_CREATING = "Création des images";
inline constexpr const char* STATUS_FAILED = "Echec : Fichier trop gros ! pour ces dimensions";
inline constexpr const char* STATUS_ONE_PICTURE = "Image créée avec succès !";
inline constexpr const char* STATUS_PICTURES = "Images créées avec succès !";

// The status text when a file that is not a picture of the chosen file stands at a picture's
// name: it is kept and nothing is written, as a drop keeps an existing file.
std::string kept_status(const std::string& picture);

// The status text while the pictures are made: STATUS_CREATING with the pictures done so far,
// of the pictures expected when the file's size tells them: "Création des images (3/12)".
std::string creating_status(std::uint32_t done, std::optional<std::uint32_t> expected);

// A generation made ready by the window's first steps: the file open, its folder held, the
// name checked, the fields read.
class Generation {
  public:
    // Runs the driver: the pictures are written next to the file. Touches no window, so it may
    // run on any thread. `control` is told creating_status() after each picture, and may stop
    // the run before its next one. A run that fails or is stopped leaves the folder as it
    // was; only pictures of an earlier run of the same file are replaced. Returns the status text of the outcome;
    // result() then tells what the driver returned.
    std::string run(const WorkControl& control = {});
    int result() const { return result_; }
    // The full paths of the pictures a run that succeeded wrote, in order; empty otherwise.
    const std::vector<std::string>& pictures() const { return pictures_; }

  private:
    friend std::unique_ptr<Generation> prepare_generate(std::string&, const GenerateFields&, GenerateHost&);
    OutputFolder folder_;
    FileInput data_;
    std::string name_;
    std::optional<FileIdentity> input_;
    std::optional<std::string> password_;
    PictureLimits limits_;
    bool force_ = false;
    bool seal_ = false;
    int result_ = 0;
    std::vector<std::string> pictures_;
};

// The first steps of one press of Generate, on the window's thread. `file_name` is the
// dialog's file-name buffer, the chosen file's path, which it keeps. Returns the generation
// ready to run, its status STATUS_CREATING; or nothing, with the status that says why.
std::unique_ptr<Generation> prepare_generate(std::string& file_name, const GenerateFields& fields, GenerateHost& host);

// One press of Generate, run to its end on the caller's thread: prepare_generate, then the run.
// Returns what the driver returned, or 0 when it was not run.
int run_generate(std::string& file_name, const GenerateFields& fields, GenerateHost& host);

}  // namespace kt
