// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenReader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

ScreenReader::ScreenReader(const QString &display)
    : m_connection(xcb_connect(display.toLocal8Bit().constData(), nullptr))
{
    // A failed connection has no setup to read the root from, so m_root stays 0.
    if (isValid())
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

ScreenReader::~ScreenReader()
{
    xcb_disconnect(m_connection);
}

bool ScreenReader::isValid() const
{
    return m_connection && !xcb_connection_has_error(m_connection);
}

std::vector<uint32_t> ScreenReader::grab(const QRect &area) const
{
    xcb_get_image_reply_t *image = xcb_get_image_reply(m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(area.x()),
            int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height()), ~0u),
        nullptr);
    if (!image)
        return {};
    std::vector<uint32_t> pixels(size_t(area.width()) * size_t(area.height()));
    // Four bytes are copied for each pixel, bounded by what the server sent; pixels beyond a short
    // reply stay 0.
    std::memcpy(pixels.data(), xcb_get_image_data(image),
        std::min(pixels.size() * 4, size_t(xcb_get_image_data_length(image))));
    free(image);
    // The top byte carries no colour, so it is cleared to make pixels comparable with 0xRRGGBB
    // values.
    for (uint32_t &pixel : pixels)
        pixel &= 0xffffff;
    return pixels;
}
