#pragma once

// The forms a file command reads and writes: the block's (bytes or armor) and the data's (bytes
// or the window's text form).

#include "cipher/block_reader.h"

namespace kestrune {

// What the data inside a block is: bytes as they are, or text in the window's form
// (text/text_form.h), so that it reads the same in the window as in a file.
enum class DataForm { AsIs, Text };

struct EncryptionForms {
    BlockForm block = BlockForm::Binary;
    DataForm data = DataForm::AsIs;  // Text: the input is UTF-8 text
};

struct DecryptionForms {
    BlockForm block = BlockForm::Binary;
    DataForm data = DataForm::AsIs;  // Text: the output is UTF-8 text
    // Refuse a block whose header fails the block check (FileProblem::NotABlock). A binary
    // input is checked by its caller before the transfer, from its first bytes; an armored one
    // here, once the first line of Base64 is read.
    bool checkHeader = true;
};

}  // namespace kestrune
