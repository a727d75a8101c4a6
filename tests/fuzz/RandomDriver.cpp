// Runs a fuzz target without libFuzzer: on the files named (to replay an input that failed), or
// on inputs drawn from a seeded random source, mostly strung together from the target's
// dictionary so that they reach past the first check. The same seed gives the same inputs.
//
//     fuzz_TARGET [--runs N] [--seed S] [--max-len BYTES] [--dict FILE] [INPUT...]

#include "tests/fuzz/FuzzTarget.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<std::uint8_t>;

// Gives 0 to 15 for a digit in either letter case, so both b and B are 11, and -1 for other
// characters.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A libFuzzer dictionary: one quoted token a line, with \\, \" and \xNN escapes; # starts a comment.
bool ReadDictionary(const char* path, std::vector<Bytes>& tokens)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        // The outermost quotes bound the token, so a name in front of it, as in name="token", is
        // ignored and an escaped quote inside does not end it. A line with a single quote has both
        // positions equal and is skipped.
        const auto open = line.find('"');
        const auto close = line.rfind('"');
        if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open)
            continue;
        Bytes token;
        for (std::size_t i = open + 1; i < close; ++i) {
            // For \x41 both digits must lie before the closing quote; they give 4 * 16 + 1 = 65.
            // Adding 3 here and 1 in the loop header passes all four characters.
            if (line[i] == '\\' && i + 1 < close && line[i + 1] == 'x' && i + 3 < close) {
                token.push_back(std::uint8_t(HexDigit(line[i + 2]) * 16 + HexDigit(line[i + 3])));
                i += 3;
            } else if (line[i] == '\\' && i + 1 < close) {
                token.push_back(std::uint8_t(line[++i]));
            } else {
                token.push_back(std::uint8_t(line[i]));
            }
        }
        tokens.push_back(token);
    }
    return true;
}

Bytes ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Picks a length from 0 to maxLength, then fills it: about 65 in 100 pieces are dictionary tokens,
// 20 decimal digits and 15 arbitrary bytes. Without tokens the digits take over their share. The
// order of the draws is part of what a seed means, so changing it changes the inputs of every
// seed.
Bytes Draw(std::mt19937_64& random, const std::vector<Bytes>& tokens, std::size_t maxLength)
{
    std::uniform_int_distribution<std::size_t> length(0, maxLength);
    std::uniform_int_distribution<int> kind(0, 99);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::size_t wanted = length(random);
    Bytes input;
    while (input.size() < wanted) {
        const int k = kind(random);
        if (k < 65 && !tokens.empty()) {
            const Bytes& token = tokens[std::uniform_int_distribution<std::size_t>(0, tokens.size() - 1)(random)];
            input.insert(input.end(), token.begin(), token.end());
        } else if (k < 85) {
            input.push_back(std::uint8_t('0' + byte(random) % 10));
        } else {
            input.push_back(std::uint8_t(byte(random)));
        }
    }
    // The last token may overshoot: with 10 bytes wanted and 8 present, a token of 5 makes 13,
    // which is cut back to 10.
    input.resize(wanted);
    return input;
}
} // namespace

int main(int argc, char* argv[])
{
    long long runs = 1000;
    unsigned long long seed = 1;
    std::size_t maxLength = 256;
    std::vector<Bytes> tokens;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        // An option that comes last without its value matches none of the branches that need one
        // and ends in the usage message.
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--runs") && hasValue) {
            runs = std::atoll(argv[++i]);
        } else if (!std::strcmp(argv[i], "--seed") && hasValue) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (!std::strcmp(argv[i], "--max-len") && hasValue) {
            maxLength = std::size_t(std::atoll(argv[++i]));
        } else if (!std::strcmp(argv[i], "--dict") && hasValue) {
            // The index moves on to the path inside the condition, so argv[i] in the message
            // already names the file. Repeated --dict options add their tokens together.
            if (!ReadDictionary(argv[++i], tokens)) {
                std::fprintf(stderr, "%s: cannot read the dictionary %s\n", argv[0], argv[i]);
                return 2;
            }
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "usage: %s [--runs N] [--seed S] [--max-len BYTES] [--dict FILE] [INPUT...]\n",
                         argv[0]);
            return 2;
        } else {
            files.push_back(argv[i]);
        }
    }

    // Called once, before the first input, as libFuzzer does. The options have been read by then.
    LLVMFuzzerInitialize(&argc, &argv);
    const auto start = std::chrono::steady_clock::now();
    long long executions = 0;
    // Named files take precedence: each runs once, and --runs and --seed have no effect on them.
    if (!files.empty()) {
        for (const char* file : files) {
            const Bytes input = ReadFile(file);
            LLVMFuzzerTestOneInput(input.data(), input.size());
            ++executions;
        }
    } else {
        // One generator serves the whole run, so an input depends on all draws before it. To see
        // the n-th again, repeat the run with the same seed, dictionary and --max-len.
        std::mt19937_64 random(seed);
        for (; executions < runs; ++executions) {
            const Bytes input = Draw(random, tokens, maxLength);
            LLVMFuzzerTestOneInput(input.data(), input.size());
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The zero can be fixed text, since a broken invariant aborts the process before this line is
    // reached.
    std::printf("%s: %lld executions in %.1f s (seed %llu), crashes: 0\n", argv[0], executions, seconds, seed);
    return 0;
}
