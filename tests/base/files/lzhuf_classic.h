/*
 * Encodes a block with a sliding window and an adaptive Huffman code. Encode keeps recent text in
 * a ring of N bytes, and InsertNode finds the longest earlier match for each position through
 * binary trees, one for each first byte. EncodeChar writes a literal or a match length as one
 * symbol and then updates the code tree, EncodePosition adds the distance of a match, and Putcode
 * packs the bits into out. Encode does not reset out, putbuf and putlen, so each input needs a new
 * Coder.
 */
#pragma once
// A plain transcription of the classic LZHUF encoder, kept in its original shape (16-bit bit
// buffer, 16-bit code word, literal position tables), to check that the library's coder
// writes the very same bytes. Test use only.

#include <cstdint>
#include <cstring>
#include <vector>

namespace classic {

// N must be a power of two, since ring positions wrap with & (N - 1). NIL is the index just past
// the ring; lson, rson and dad have a slot for it, so links may be written through NIL without a
// test.
enum { N = 4096, F = 60, THRESHOLD = 2, NIL = N };
// There are 256 - 2 + 60 = 314 symbols: 0 to 255 are literals, 256 to 313 are match lengths 3 to
// 60. The tree has 627 nodes, with the root R at 626.
enum { N_CHAR = 256 - THRESHOLD + F, T = N_CHAR * 2 - 1, R = T - 1 };
// When the root's count reaches this value the counts are halved, which keeps them below the
// 0xffff sentinel in freq[T].
constexpr unsigned MAX_FREQ = 0x8000;

// Bit count of the code for the upper six bits of a match position; nearer matches get shorter
// codes. p_code holds the code itself, aligned to the top of the byte.
const unsigned char p_len[64] = {
    0x03, 0x04, 0x04, 0x04, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x06, 0x06, 0x06, 0x06,
    0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07,
    0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07,
    0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08};

const unsigned char p_code[64] = {
    0x00, 0x20, 0x30, 0x40, 0x50, 0x58, 0x60, 0x68, 0x70, 0x78, 0x80, 0x88, 0x90, 0x94, 0x98, 0x9C,
    0xA0, 0xA4, 0xA8, 0xAC, 0xB0, 0xB4, 0xB8, 0xBC, 0xC0, 0xC2, 0xC4, 0xC6, 0xC8, 0xCA, 0xCC, 0xCE,
    0xD0, 0xD2, 0xD4, 0xD6, 0xD8, 0xDA, 0xDC, 0xDE, 0xE0, 0xE2, 0xE4, 0xE6, 0xE8, 0xEA, 0xEC, 0xEE,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};

struct Coder {
    // The F - 1 bytes past the ring repeat its start, so a comparison of F bytes from any position
    // needs no wrap.
    unsigned char text_buf[N + F - 1] = {};
    int match_position = 0, match_length = 0;
    // rson[N + 1] to rson[N + 256] are the roots of the trees, one for each first byte.
    int lson[N + 1] = {}, rson[N + 257] = {}, dad[N + 1] = {};
    unsigned freq[T + 1] = {};
    // Entries below T give a node's parent; entry T + c gives the leaf of symbol c.
    int prnt[T + N_CHAR] = {};
    // A value of T or more is a leaf for symbol value - T; a smaller one is the first of two
    // adjacent children.
    int son[T] = {};
    uint16_t putbuf = 0;
    uint8_t putlen = 0;
    std::vector<uint8_t> out;

    void InitTree() {
        for (int i = N + 1; i <= N + 256; i++)
            rson[i] = NIL;
        // NIL here means that the position is in no tree, which lets DeleteNode return at once.
        for (int i = 0; i < N; i++)
            dad[i] = NIL;
    }

    void InsertNode(int r) {
        // cmp starts at 1 because a root has only a right child.
        int i, p, cmp = 1;
        unsigned char *key = &text_buf[r];
        unsigned c;
        p = N + 1 + key[0];
        rson[r] = lson[r] = NIL;
        match_length = 0;
        for (;;) {
            if (cmp >= 0) {
                if (rson[p] != NIL)
                    p = rson[p];
                else {
                    rson[p] = r;
                    dad[r] = p;
                    return;
                }
            } else {
                if (lson[p] != NIL)
                    p = lson[p];
                else {
                    lson[p] = r;
                    dad[r] = p;
                    return;
                }
            }
            for (i = 1; i < F; i++)
                if ((cmp = key[i] - text_buf[p + i]) != 0)
                    break;
            if (i > THRESHOLD) {
                if (i > match_length) {
                    // The position is the distance back less one, taken round the ring: r = 5 and
                    // p = 4090 are 11 apart and give 10.
                    match_position = ((r - p) & (N - 1)) - 1;
                    if ((match_length = i) >= F)
                        break;
                }
                // Among matches of equal length the nearest wins, as its position never takes more
                // bits.
                if (i == match_length) {
                    if ((c = ((r - p) & (N - 1)) - 1) < (unsigned)match_position)
                        match_position = (int)c;
                }
            }
        }
        // All F bytes agree, so r takes the place of p in the tree; the newer position stays in
        // the window longer.
        dad[r] = dad[p];
        lson[r] = lson[p];
        rson[r] = rson[p];
        dad[lson[p]] = r;
        dad[rson[p]] = r;
        if (rson[dad[p]] == p)
            rson[dad[p]] = r;
        else
            lson[dad[p]] = r;
        dad[p] = NIL;
    }

    void DeleteNode(int p) {
        int q;
        if (dad[p] == NIL)
            return;
        if (rson[p] == NIL)
            q = lson[p];
        else if (lson[p] == NIL)
            q = rson[p];
        else {
            // With two children, p is replaced by the largest node of its left subtree, which
            // keeps the order.
            q = lson[p];
            if (rson[q] != NIL) {
                do {
                    q = rson[q];
                } while (rson[q] != NIL);
                rson[dad[q]] = lson[q];
                dad[lson[q]] = dad[q];
                lson[q] = lson[p];
                dad[lson[p]] = q;
            }
            rson[q] = rson[p];
            dad[rson[p]] = q;
        }
        dad[q] = dad[p];
        if (rson[dad[p]] == p)
            rson[dad[p]] = q;
        else
            lson[dad[p]] = q;
        dad[p] = NIL;
    }

    void StartHuff() {
        int i, j;
        for (i = 0; i < N_CHAR; i++) {
            freq[i] = 1;
            son[i] = i + T;
            prnt[i + T] = i;
        }
        i = 0;
        j = N_CHAR;
        // Neighbours are joined in pairs, so the counts never fall with rising index; update and
        // reconst rely on that order.
        while (j <= R) {
            freq[j] = freq[i] + freq[i + 1];
            son[j] = i;
            prnt[i] = prnt[i + 1] = j;
            i += 2;
            j++;
        }
        // The sentinel stops the scan in update at the end of the array.
        freq[T] = 0xffff;
        prnt[R] = 0;
    }

    void reconst() {
        int i, j, k;
        unsigned f, l;
        j = 0;
        for (i = 0; i < T; i++) {
            if (son[i] >= T) {
                // Leaves move to the front with halved counts, rounded up so that none becomes 0:
                // 1 stays 1 and 5 becomes 3.
                freq[j] = (freq[i] + 1) / 2;
                son[j] = son[i];
                j++;
            }
        }
        for (i = 0, j = N_CHAR; j < T; i += 2, j++) {
            k = i + 1;
            f = freq[j] = freq[i] + freq[k];
            // The new parent goes in behind the last node whose count is not greater, and larger
            // ones move up by one.
            for (k = j - 1; f < freq[k]; k--)
                ;
            k++;
            l = (unsigned)(j - k);
            memmove(&freq[k + 1], &freq[k], l * sizeof freq[0]);
            freq[k] = f;
            memmove(&son[k + 1], &son[k], l * sizeof son[0]);
            son[k] = i;
        }
        for (i = 0; i < T; i++) {
            if ((k = son[i]) >= T)
                prnt[k] = i;
            else
                prnt[k] = prnt[k + 1] = i;
        }
    }

    void update(int c) {
        int i, j, l;
        unsigned k;
        if (freq[R] == MAX_FREQ)
            reconst();
        c = prnt[c + T];
        do {
            k = ++freq[c];
            // If the raised count breaks the order, the node swaps with the last one of smaller
            // count. For symbol 0 in a fresh tree, k = 2 passes the ones up to index 313, stops at
            // 314 and swaps with 313.
            if (k > freq[l = c + 1]) {
                while (k > freq[++l])
                    ;
                l--;
                freq[c] = freq[l];
                freq[l] = k;
                i = son[c];
                prnt[i] = l;
                if (i < T)
                    prnt[i + 1] = l;
                j = son[l];
                son[l] = i;
                prnt[j] = c;
                if (j < T)
                    prnt[j + 1] = c;
                son[c] = j;
                c = l;
            }
        } while ((c = prnt[c]) != 0);
    }

    // The l code bits stand at the top of 16. With 6 bits pending and l = 12, two bytes go out and
    // the last 2 bits are taken again from c, shifted by 10.
    void Putcode(int l, unsigned c) {
        putbuf |= (uint16_t)(c >> putlen);
        if ((putlen += l) >= 8) {
            out.push_back((uint8_t)(putbuf >> 8));
            if ((putlen -= 8) >= 8) {
                out.push_back((uint8_t)putbuf);
                putlen -= 8;
                putbuf = (uint16_t)(c << (l - putlen));
            } else {
                putbuf = (uint16_t)(putbuf << 8);
            }
        }
    }

    void EncodeChar(unsigned c) {
        uint16_t i = 0;
        int j = 0, k = prnt[c + T];
        do {
            // The walk runs from leaf to root, so shifting down each time leaves the bit nearest
            // the root on top, where it is written first.
            i >>= 1;
            if (k & 1)
                i += 0x8000;
            j++;
        } while ((k = prnt[k]) != R);
        Putcode(j, i);
        update((int)c);
    }

    void EncodePosition(unsigned c) {
        unsigned i = c >> 6;
        Putcode(p_len[i], (unsigned)p_code[i] << 8);
        Putcode(6, (c & 0x3f) << 10);
    }

    void EncodeEnd() {
        if (putlen)
            out.push_back((uint8_t)(putbuf >> 8));
    }

    std::vector<uint8_t> Encode(const uint8_t *data, size_t size) {
        size_t in = 0;
        int i, len, r, s, last_match_length;
        if (size == 0)
            return out;
        StartHuff();
        InitTree();
        s = 0;
        r = N - F;
        // The window starts as blanks, so text beginning with blanks can match before any input
        // has passed.
        for (i = s; i < r; i++)
            text_buf[i] = ' ';
        for (len = 0; len < F && in < size; len++)
            text_buf[r + len] = data[in++];
        for (i = 1; i <= F; i++)
            InsertNode(r - i);
        InsertNode(r);
        do {
            // The match may run into old bytes beyond the end of the input, so it is cut to what
            // is left.
            if (match_length > len)
                match_length = len;
            if (match_length <= THRESHOLD) {
                match_length = 1;
                EncodeChar(text_buf[r]);
            } else {
                EncodeChar(255 - THRESHOLD + match_length);
                EncodePosition(match_position);
            }
            last_match_length = match_length;
            for (i = 0; i < last_match_length && in < size; i++) {
                unsigned char c = data[in++];
                // s lies F ahead of r in the ring, so its string must leave the tree before its
                // byte is replaced. The new byte completes the F bytes that InsertNode compares
                // for the next r.
                DeleteNode(s);
                text_buf[s] = c;
                if (s < F - 1)
                    text_buf[s + N] = c;
                s = (s + 1) & (N - 1);
                r = (r + 1) & (N - 1);
                InsertNode(r);
            }
            // With the input used up the window still slides for the rest of the match, while len
            // counts down the bytes left to encode.
            while (i++ < last_match_length) {
                DeleteNode(s);
                s = (s + 1) & (N - 1);
                r = (r + 1) & (N - 1);
                if (--len)
                    InsertNode(r);
            }
        } while (len > 0);
        EncodeEnd();
        return out;
    }
};

} // namespace classic
