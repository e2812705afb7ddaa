/* The content table image, linked into the executable as read-only data. */
    .section .rodata
    .balign 16
    .global mirel_content_image_start
    .global mirel_content_image_end
mirel_content_image_start:
    .incbin MIREL_CONTENT_IMAGE
mirel_content_image_end:
    .section .note.GNU-stack,"",@progbits
